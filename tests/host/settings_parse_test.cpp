// The text forms of the sound card, XMS and memory settings.
#include <gtest/gtest.h>

#include <string>

#include "host/settings_parse.h"

namespace moonpost::host {
namespace {

using machine::DspVersion;
using machine::SoundBlasterFaults;
using machine::SoundBlasterSettings;
using pc::XmsSettings;

// sb.present is cleared first so each good parse is seen to turn the card on, and dma_channel is
// always expected to be 1.
TEST(SettingsParse, SoundBlasterGoodForms) {
  struct Case {
    const char* text;
    std::uint16_t base;
    std::uint8_t line;
    DspVersion version;
  };
  // A base may be written bare, with a trailing h or with 0x, all read as hexadecimal, and spaces
  // after the commas are accepted.
  const Case cases[] = {
      {"220,7,1,3.02", 0x220, 7, {3, 2}},
      {"240,5,1,2.01", 0x240, 5, {2, 1}},
      {"210h,2,1,4.05", 0x210, 2, {4, 5}},
      {"0x260, 3, 1, 1.05", 0x260, 3, {1, 5}},
      {"230", 0x230, 7, {3, 2}},        // the rest keep their values
      {"250,5", 0x250, 5, {3, 2}},
  };
  for (const Case& c : cases) {
    SoundBlasterSettings sb;
    sb.present = false;
    EXPECT_EQ(ParseSoundBlasterOption(c.text, sb), "") << c.text;
    EXPECT_TRUE(sb.present) << c.text;
    EXPECT_EQ(sb.base_port, c.base) << c.text;
    EXPECT_EQ(sb.irq_line, c.line) << c.text;
    EXPECT_EQ(sb.dma_channel, 1) << c.text;
    EXPECT_EQ(sb.version, c.version) << c.text;
  }
  SoundBlasterSettings sb;
  // "none" turns the card off.
  EXPECT_EQ(ParseSoundBlasterOption("none", sb), "");
  EXPECT_FALSE(sb.present);
}

TEST(SettingsParse, SoundBlasterBadFormsSayWhatIsWrongAndChangeNothing) {
  struct Case {
    const char* text;
    const char* mentions;
  };
  // Each error names what is allowed or what went wrong: the list of bases, the IRQ lines, channel
  // 1 only, a two-digit minor version, or an extra field after the version.
  const Case cases[] = {
      {"280,7,1,3.02", "210, 220"},  {"225", "not a card base"},    {"xyz", "not a card base"},
      {"", "not a card base"},       {"220,4", "2, 3, 5 or 7"},     {"220,7,3", "only channel 1"},
      {"220,7,1,3.2", "two digits"}, {"220,7,1,three", "two digits"}, {"220,7,1,3.02,9", "expected"},
  };
  for (const Case& c : cases) {
    SoundBlasterSettings sb;
    // Comparing the whole struct to a copy proves a failed parse changes no field at all.
    const SoundBlasterSettings before = sb;
    const std::string error = ParseSoundBlasterOption(c.text, sb);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(sb, before) << c.text;
  }
}

TEST(SettingsParse, SoundBlasterFaults) {
  SoundBlasterFaults faults;
  EXPECT_EQ(ParseSoundBlasterFaults("busy", faults), "");
  EXPECT_TRUE(faults.dsp_stuck_busy);
  // Faults add up across calls: "busy" from the first call is still set after the second.
  EXPECT_EQ(ParseSoundBlasterFaults("noirq,late-reset", faults), "");
  EXPECT_TRUE(faults.dsp_stuck_busy && faults.line_not_wired && faults.late_reset);
  EXPECT_NE(ParseSoundBlasterFaults("busy,slow", faults).find("\"slow\" is not a fault"), std::string::npos);
  EXPECT_EQ(ParseSoundBlasterFaults("none", faults), "");
  // "none" resets every fault, even after the earlier failed call.
  EXPECT_EQ(faults, SoundBlasterFaults{});
}

TEST(SettingsParse, XmsSwitch) {
  pc::XmsSettings xms;
  EXPECT_EQ(ParseXmsOption("off", xms), "");
  EXPECT_FALSE(xms.present);
  // The switch is case-insensitive, and only on/off forms are accepted.
  EXPECT_EQ(ParseXmsOption("ON", xms), "");
  EXPECT_TRUE(xms.present);
  EXPECT_NE(ParseXmsOption("yes", xms), "");
}

TEST(SettingsParse, Sizes) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> bytes;
  };
  // K means 1024 and may be written as k or " KiB", while a bare number is bytes. "4096M" is 2^32
  // and "99999999999" is even larger; both exceed uint32 and give no value, as do "K" with no
  // digits, a negative number and an unknown unit.
  const Case cases[] = {
      {"64K", 65536}, {"200k", 204800}, {"65536", 65536}, {"1M", 1048576}, {"16 KiB", 16384},
      {"0", 0},       {"K", {}},        {"-5", {}},       {"12Q", {}},     {"99999999999", {}},
      {"4096M", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
}

TEST(SettingsParse, UpperMemoryAndHeapLimits) {
  pc::XmsSettings xms;
  EXPECT_EQ(ParseUmbSize("128K", xms), "");
  EXPECT_EQ(xms.umb_bytes, 128u * 1024);
  EXPECT_EQ(ParseUmbSize("0", xms), "");
  EXPECT_EQ(xms.umb_bytes, 0u);
  EXPECT_NE(ParseUmbSize("193K", xms).find("at most 192K"), std::string::npos);
  // 1000 bytes is 62.5 sixteen-byte paragraphs, so a size that is not a whole number of paragraphs
  // is refused.
  EXPECT_NE(ParseUmbSize("1000", xms).find("paragraphs"), std::string::npos);
  EXPECT_NE(ParseUmbSize("lots", xms).find("not a size"), std::string::npos);
  // The failed parses left umb_bytes at the 0 set by the last good one.
  EXPECT_EQ(xms.umb_bytes, 0u);

  std::uint32_t heap = 0;
  EXPECT_EQ(ParseHeapSize("200K", heap), "");
  EXPECT_EQ(heap, 200u * 1024);
  EXPECT_EQ(ParseHeapSize("576K", heap), "");
  EXPECT_NE(ParseHeapSize("577K", heap).find("576K"), std::string::npos);
  EXPECT_NE(ParseHeapSize("0", heap), "");
  // The refused "577K" and "0" left heap at 576K, the last accepted value.
  EXPECT_EQ(heap, 576u * 1024);
}

}  // namespace
}  // namespace moonpost::host
