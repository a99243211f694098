// What the show's picture must hold, on a 320x200 RGBA picture taken from the page: the
// backdrop's lettering across the top (warm colours, yellow above, red below), its two stripe
// bands (yellow and dark, many times across the width) and the logo in the playfield between
// them. Throws with what is missing.
const kWidth = 320;

function pixel(rgba, x, y) {
  const i = (y * kWidth + x) * 4;
  return [rgba[i], rgba[i + 1], rgba[i + 2]];
}
const lit = ([r, g, b]) => r + g + b > 60;
const yellow = ([r, g, b]) => r > 180 && g > 150 && b < 110;
const gold = ([r, g, b]) => r > 150 && g > 60 && b < 110;

function rows(from, to, fn) {
  const out = [];
  for (let y = from; y <= to; ++y) out.push(fn(y));
  return out;
}

// The most yellow/dark changes along one row of the band, and the yellow pixels in that row.
function bestStripeRow(rgba, from, to) {
  let best = { changes: 0, yellow: 0, y: -1 };
  for (const y of rows(from, to, (y) => y)) {
    let changes = 0;
    let count = 0;
    for (let x = 0; x < kWidth; ++x) {
      const here = yellow(pixel(rgba, x, y));
      if (here) ++count;
      if (x > 0 && here !== yellow(pixel(rgba, x - 1, y))) ++changes;
    }
    if (changes > best.changes) best = { changes, yellow: count, y };
  }
  return best;
}

function meanGreenOfLit(rgba, from, to) {
  let sum = 0;
  let n = 0;
  for (let y = from; y <= to; ++y) {
    for (let x = 0; x < kWidth; ++x) {
      const p = pixel(rgba, x, y);
      if (lit(p)) { sum += p[1]; ++n; }
    }
  }
  return { mean: n ? sum / n : 0, n };
}

export function checkShow(rgba) {
  if (rgba.length !== kWidth * 200 * 4) throw new Error(`the picture is not 320x200 (${rgba.length} bytes)`);
  const problems = [];
  // Lettering: rows 3..22 are mostly lit, yellow at the top fading to red at the bottom.
  const top = meanGreenOfLit(rgba, 4, 8);
  const bottom = meanGreenOfLit(rgba, 18, 22);
  if (top.n + bottom.n < 0.3 * kWidth * 10) problems.push(`too little lettering at the top (${top.n + bottom.n} lit pixels)`);
  if (!(top.mean > bottom.mean + 40)) {
    problems.push(`the lettering does not fade from yellow to red (green ${top.mean.toFixed(0)} above, ${bottom.mean.toFixed(0)} below)`);
  }
  // Stripes: a row near the top and one near the bottom of the backdrop.
  for (const [name, from, to] of [['upper', 24, 34], ['lower', 166, 182]]) {
    const s = bestStripeRow(rgba, from, to);
    if (s.changes < 30 || s.yellow < 100) problems.push(`no ${name} stripe band (best row ${s.y}: ${s.changes} changes, ${s.yellow} yellow)`);
  }
  // The logo: gold pixels in the playfield, which is not filled.
  let goldCount = 0;
  let litCount = 0;
  for (let y = 35; y <= 165; ++y) {
    for (let x = 0; x < kWidth; ++x) {
      const p = pixel(rgba, x, y);
      if (gold(p)) ++goldCount;
      if (lit(p)) ++litCount;
    }
  }
  const area = kWidth * 131;
  if (goldCount < 150) problems.push(`no logo in the playfield (${goldCount} gold pixels)`);
  if (litCount > 0.8 * area) problems.push(`the playfield is filled (${litCount} of ${area} pixels lit)`);
  if (problems.length) throw new Error(`the picture is not the show: ${problems.join('; ')}`);
}
