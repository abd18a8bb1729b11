// Builds src/geo/borders.bin.gz, the country borders the GPS lookup embeds.
//
// Source: Natural Earth admin-0 countries at 1:10m (public domain), as the
// TopoJSON of the npm package world-atlas. Every feature is mapped to at most
// one country value of the portal's country list (values as the portal
// spells them, no-break spaces included); features with no value (Antarctica,
// disputed reefs and banks, Western Sahara, Siachen) are dropped, dependent
// territories the portal doesn't list go to their sovereign state, and the
// islands Natural Earth keeps inside France and the Netherlands are carved
// out into Guadeloupe, Martinique and the Caribbean Netherlands by position.
// Rings are simplified (Douglas-Peucker, 0.01 degrees) and stored at 0.001
// degree resolution.
//
// Run: node tools/geo/make-borders.mjs   (after scripts/npm-deps)
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { deflateRawSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const require = createRequire(import.meta.url);
const topojson = require('topojson-client');
const world = require('world-atlas/countries-10m.json');

const NBSP = '\u00a0';

// The portal's 213 country values, in its own order.
const values = [
  'Afghanistan', 'Albania', 'Algeria', 'Andorra', 'Angola', 'Anguilla (UK)', 'Antigua and Barbuda', 'Argentina',
  'Armenia', 'Aruba (Netherlands)', 'Australia', 'Austria', 'Azerbaijan', 'Bahamas', 'Bahrain', 'Bangladesh',
  'Barbados', 'Belarus', 'Belgium', 'Belize', 'Benin', 'Bermuda', 'Bhutan', 'Bolivia', 'Bosnia and Herzegovina',
  'Botswana', 'Brazil', 'British Virgin Islands (UK)', 'Brunei', 'Bulgaria', 'Burkina Faso', 'Burundi', 'Cabo Verde',
  'Cambodia', 'Cameroon', 'Canada', 'Caribbean Netherlands (Netherlands)', 'Cayman Islands (UK)',
  'Central African Republic', 'Chad', 'Chile', 'China', 'Colombia', 'Comoros', 'Congo', 'Costa Rica',
  "Cote d'Ivoire", 'Croatia', 'Cuba', 'Curaçao', 'Cyprus', 'Czech Republic', 'Denmark', 'Djibouti', 'Dominica',
  'Dominican Republic', 'Ecuador', 'Egypt', 'El Salvador', 'Equatorial Guinea', 'Eritrea', 'Estonia', 'Ethiopia',
  'Fiji', 'Finland', 'France', 'French Polynesia', 'Gabon', 'Gambia', 'Georgia', 'Germany', 'Ghana', 'Greece',
  'Grenada', `Guadeloupe${NBSP}(France)`, 'Guatemala', 'Guinea', 'Guinea-Bissau', 'Guyana', 'Haiti', 'Honduras',
  'Hungary', 'Iceland', 'India', 'Indonesia', 'Iran', 'Iraq', 'Ireland', 'Israel', 'Italy', 'Jamaica', 'Japan',
  'Jordan', 'Kazakhstan', 'Kenya', 'Kiribati', 'Kosovo', 'Kuwait', 'Kyrgyzstan', 'Laos', 'Latvia', 'Lebanon',
  'Lesotho', 'Liberia', 'Libya', 'Liechtenstein', 'Lithuania', 'Luxembourg', 'Macedonia', 'Madagascar', 'Malawi',
  'Malaysia', 'Maldives', 'Mali', 'Malta', 'Marshall Islands', `Martinique${NBSP}(France)`, 'Mauritania',
  'Mauritius', 'Mexico', 'Micronesia', 'Moldova', 'Monaco', 'Mongolia', 'Montenegro', 'Montserrat (UK)', 'Morocco',
  'Mozambique', 'Myanmar', 'Namibia', 'Nauru', 'Nepal', 'Netherlands', 'New Zealand', 'Nicaragua', 'Niger',
  'Nigeria', 'North Korea', 'Norway', 'Oman', 'Pakistan', 'Palau', 'Palestine', 'Panama', 'Papua New Guinea',
  'Paraguay', 'Peru', 'Philippines', 'Poland', 'Portugal', 'Puerto Rico (US)', 'Qatar', 'Romania', 'Russia',
  'Rwanda', 'Saint Barthélemy (France)', 'Saint Martin (France)', 'St. Kitts and Nevis', 'St. Lucia',
  'St. Vincent and The Grenadines', 'Samoa', 'San Marino', 'Sao Tome and Principe', 'Saudi Arabia', 'Senegal',
  'Serbia', 'Seychelles', 'Sierra Leone', 'Singapore', 'Sint Maarten (Netherlands)', 'Slovakia', 'Slovenia',
  'Solomon Islands', 'Somalia', 'South Africa', 'South Korea', 'South Sudan', 'Spain', 'Sri Lanka', 'Sudan',
  'Suriname', 'Swaziland', 'Sweden', 'Switzerland', 'Syria', 'Taiwan', 'Tajikistan', 'Tanzania', 'Thailand',
  'Timor-Leste', 'Togo', 'Tonga', 'Trinidad and Tobago', 'Tunisia', 'Turkey', 'Turkmenistan',
  'Turks and Caicos Islands (UK)', 'Tuvalu', 'Uganda', 'Ukraine', 'United Arab Emirates', 'United Kingdom (UK)',
  'United States Virgin Islands (US)', 'United States', 'Uruguay', 'Uzbekistan', 'Vanuatu',
  'Vatican City (Holy See)', 'Venezuela', 'Vietnam', 'Yemen', 'Zambia', 'Zimbabwe',
];

// Natural Earth names that differ from the portal's value. null drops the feature.
const rename = {
  'S. Sudan': 'South Sudan',
  'Dem. Rep. Congo': 'Congo', // the portal lists one Congo
  Czechia: 'Czech Republic',
  'Central African Rep.': 'Central African Republic',
  "Côte d'Ivoire": "Cote d'Ivoire",
  'Bosnia and Herz.': 'Bosnia and Herzegovina',
  'Dominican Rep.': 'Dominican Republic',
  eSwatini: 'Swaziland',
  'Eq. Guinea': 'Equatorial Guinea',
  Vatican: 'Vatican City (Holy See)',
  'Turks and Caicos Is.': 'Turks and Caicos Islands (UK)',
  'Fr. Polynesia': 'French Polynesia',
  'Marshall Is.': 'Marshall Islands',
  'St. Vin. and Gren.': 'St. Vincent and The Grenadines',
  'Saint Lucia': 'St. Lucia',
  Montserrat: 'Montserrat (UK)',
  'Antigua and Barb.': 'Antigua and Barbuda',
  'U.S. Virgin Is.': 'United States Virgin Islands (US)',
  'St-Barthélemy': 'Saint Barthélemy (France)',
  'St-Martin': 'Saint Martin (France)',
  'Sint Maarten': 'Sint Maarten (Netherlands)',
  'Puerto Rico': 'Puerto Rico (US)',
  Anguilla: 'Anguilla (UK)',
  'British Virgin Is.': 'British Virgin Islands (UK)',
  'Cayman Is.': 'Cayman Islands (UK)',
  Aruba: 'Aruba (Netherlands)',
  'São Tomé and Principe': 'Sao Tome and Principe',
  'Solomon Is.': 'Solomon Islands',
  'United States of America': 'United States',
  'United Kingdom': 'United Kingdom (UK)',
  // Parts of a listed country, or territories of a listed sovereign state.
  Somaliland: 'Somalia',
  'N. Cyprus': 'Cyprus',
  'Cyprus U.N. Buffer Zone': 'Cyprus',
  Dhekelia: 'Cyprus',
  Akrotiri: 'Cyprus',
  Baikonur: 'Kazakhstan',
  'USNB Guantanamo Bay': 'Cuba',
  'Hong Kong': 'China',
  Macao: 'China',
  Jersey: 'United Kingdom (UK)',
  Guernsey: 'United Kingdom (UK)',
  'Isle of Man': 'United Kingdom (UK)',
  Gibraltar: 'United Kingdom (UK)',
  'Pitcairn Is.': 'United Kingdom (UK)',
  'Saint Helena': 'United Kingdom (UK)',
  'Falkland Is.': 'United Kingdom (UK)',
  'S. Geo. and the Is.': 'United Kingdom (UK)',
  'Br. Indian Ocean Ter.': 'United Kingdom (UK)',
  Åland: 'Finland',
  'Faeroe Is.': 'Denmark',
  Greenland: 'Denmark',
  'New Caledonia': 'France',
  'Wallis and Futuna Is.': 'France',
  'St. Pierre and Miquelon': 'France',
  'Fr. S. Antarctic Lands': 'France',
  'Clipperton I.': 'France',
  Guam: 'United States',
  'N. Mariana Is.': 'United States',
  'American Samoa': 'United States',
  'U.S. Minor Outlying Is.': 'United States',
  'Cook Is.': 'New Zealand',
  Niue: 'New Zealand',
  'Norfolk Island': 'Australia',
  'Coral Sea Is.': 'Australia',
  'Ashmore and Cartier Is.': 'Australia',
  'Heard I. and McDonald Is.': 'Australia',
  'Indian Ocean Ter.': 'Australia',
  // No portal value.
  Antarctica: null,
  'W. Sahara': null,
  'Siachen Glacier': null,
  'Spratly Is.': null,
  'Scarborough Reef': null,
  'Bajo Nuevo Bank': null,
  'Serranilla Bank': null,
};

// Islands inside France and the Netherlands that the portal lists apart,
// found by the bounding box of the polygon.
const carve = [
  { from: 'France', to: `Guadeloupe${NBSP}(France)`, box: [-62.0, 15.8, -60.9, 16.6] },
  { from: 'France', to: `Martinique${NBSP}(France)`, box: [-61.3, 14.3, -60.7, 14.95] },
  { from: 'Netherlands', to: 'Caribbean Netherlands (Netherlands)', box: [-69.0, 11.9, -62.8, 17.8] },
];

// Natural Earth's Vatican is a degenerate sliver at this scale; the city's
// outline, roughly, instead (the lookup also tests a special point there).
const extra = [
  {
    value: 'Vatican City (Holy See)',
    ring: [[12.4457, 41.9016], [12.4502, 41.9074], [12.4562, 41.9069], [12.4584, 41.9023], [12.4531, 41.9002], [12.4457, 41.9016]],
  },
];

const known = new Set(values);
const tolerance = 0.01;

function inBox(poly, box) {
  for (const [lon, lat] of poly[0]) {
    if (lon < box[0] || lon > box[2] || lat < box[1] || lat > box[3]) return false;
  }
  return true;
}

// Douglas-Peucker over an open polyline.
function simplifyLine(points, eps) {
  if (points.length < 3) return points.slice();
  const keep = new Uint8Array(points.length);
  keep[0] = keep[points.length - 1] = 1;
  const stack = [[0, points.length - 1]];
  while (stack.length) {
    const [a, b] = stack.pop();
    const [ax, ay] = points[a];
    const [bx, by] = points[b];
    const dx = bx - ax, dy = by - ay;
    const len2 = dx * dx + dy * dy;
    let far = -1, farDist = eps;
    for (let i = a + 1; i < b; i++) {
      const [px, py] = points[i];
      let t = len2 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
      t = Math.max(0, Math.min(1, t));
      const d = Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
      if (d > farDist) { far = i; farDist = d; }
    }
    if (far >= 0) {
      keep[far] = 1;
      stack.push([a, far], [far, b]);
    }
  }
  return points.filter((_, i) => keep[i]);
}

// A ring in thousandths of a degree, simplified, closed, without repeats.
function quantRing(ring) {
  const q = [];
  for (const [lon, lat] of ring) {
    const p = [Math.round(lon * 1000), Math.round(lat * 1000)];
    const last = q[q.length - 1];
    if (!last || last[0] !== p[0] || last[1] !== p[1]) q.push(p);
  }
  if (q.length > 1 && q[0][0] === q[q.length - 1][0] && q[0][1] === q[q.length - 1][1]) q.pop();
  if (q.length < 3) return null;
  // Split the ring at its farthest point so both halves keep their ends.
  let far = 0, farDist = -1;
  for (let i = 1; i < q.length; i++) {
    const d = Math.hypot(q[i][0] - q[0][0], q[i][1] - q[0][1]);
    if (d > farDist) { far = i; farDist = d; }
  }
  const eps = tolerance * 1000;
  const first = simplifyLine(q.slice(0, far + 1), eps);
  const second = simplifyLine(q.slice(far).concat([q[0]]), eps);
  let out = first.concat(second.slice(1));
  if (out.length < 4) out = q.concat([q[0]]); // too small to simplify: keep it whole
  return out;
}

const parts = new Map(values.map((v) => [v, []]));
const fc = topojson.feature(world, world.objects.countries);
for (const f of fc.features) {
  const name = f.properties.name;
  let value = name in rename ? rename[name] : name;
  if (value === null) continue;
  if (!known.has(value)) throw new Error(`no portal value for ${name}`);
  const g = f.geometry;
  if (!g) continue;
  const polys = g.type === 'Polygon' ? [g.coordinates] : g.coordinates;
  for (const poly of polys) {
    let target = value;
    for (const c of carve) if (c.from === value && inBox(poly, c.box)) target = c.to;
    const rings = poly.map(quantRing).filter(Boolean);
    if (rings.length) parts.get(target).push(rings);
  }
}

for (const e of extra) parts.get(e.value).push([quantRing(e.ring)]);

const bytes = [];
const varint = (n) => {
  do {
    let b = n & 0x7f;
    n = Math.floor(n / 128);
    if (n) b |= 0x80;
    bytes.push(b);
  } while (n);
};
const zigzag = (v) => (v < 0 ? -2 * v - 1 : 2 * v);
for (const c of 'FQB1') bytes.push(c.charCodeAt(0));
const sorted = [...values].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
varint(sorted.length);
let ringCount = 0, pointCount = 0;
for (const value of sorted) {
  const ps = parts.get(value);
  if (!ps.length) throw new Error(`no border for ${value}`);
  const name = Buffer.from(value);
  varint(name.length);
  for (const b of name) bytes.push(b);
  varint(ps.length);
  for (const rings of ps) {
    varint(rings.length);
    for (const ring of rings) {
      ringCount++;
      pointCount += ring.length;
      varint(ring.length);
      let px = 0, py = 0;
      for (const [x, y] of ring) {
        varint(zigzag(x - px));
        varint(zigzag(y - py));
        px = x;
        py = y;
      }
    }
  }
}
const content = Buffer.from(bytes);

// One gzip member whose header names the file "borders.bin", with no time.
function crc32(buf) {
  let c, crc = 0xffffffff;
  for (const b of buf) {
    c = (crc ^ b) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}
const header = Buffer.concat([Buffer.from([0x1f, 0x8b, 8, 8, 0, 0, 0, 0, 2, 3]), Buffer.from('borders.bin\0')]);
const trailer = Buffer.alloc(8);
trailer.writeUInt32LE(crc32(content), 0);
trailer.writeUInt32LE(content.length >>> 0, 4);
const gz = Buffer.concat([header, deflateRawSync(content, { level: 9 }), trailer]);

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.join(here, '..', '..', 'src', 'geo', 'borders.bin.gz');
writeFileSync(out, gz);
console.log(`${sorted.length} countries, ${ringCount} rings, ${pointCount} points, ${gz.length} bytes -> ${out}`);
