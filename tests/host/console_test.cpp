#include "host/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace moonpost::host {
namespace {

TEST(ConsoleBytes, BoxDrawingFrameBecomesUtf8) {
  EXPECT_EQ(ConsoleBytes("\xC9\xCD\xBB\xBA\xC8\xBC", ConsoleEncoding::kUtf8), "╔═╗║╚╝");
  EXPECT_EQ(ConsoleBytes("\xBA Call Moonpost \xBA\r\n", ConsoleEncoding::kUtf8), "║ Call Moonpost ║\r\n");
}

TEST(ConsoleBytes, RawPassesTheDosBytesThrough) {
  const std::string dos = "\xC9\xCD\xBB\r\nplaying at 17000z\r\n";
  EXPECT_EQ(ConsoleBytes(dos, ConsoleEncoding::kRawCp437), dos);
}

std::string WrittenBy(ConsoleEncoding encoding, std::string_view cp437) {
  std::FILE* f = std::tmpfile();
  Console console(f, encoding);
  auto sink = console.Sink();
  sink(cp437.substr(0, 2));  // the program may write in any pieces
  sink(cp437.substr(2));
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(f);
  return out;
}

TEST(Console, WritesThroughItsSink) {
  EXPECT_EQ(WrittenBy(ConsoleEncoding::kUtf8, "\xC8\xCD\xBC ok\r\n"), "╚═╝ ok\r\n");
  EXPECT_EQ(WrittenBy(ConsoleEncoding::kRawCp437, "\xC8\xCD\xBC ok\r\n"), "\xC8\xCD\xBC ok\r\n");
}

}  // namespace
}  // namespace moonpost::host
