// Prints the reference table of geodist_test.cpp: WGS-84 geodesic lengths (km) and forward
// azimuths (degrees) from an independent geodesic library.
// Run: npm install geographiclib-geodesic && node geodist_reference.js
const { Geodesic } = require("geographiclib-geodesic");
const g = Geodesic.WGS84;
const cases = [
  // lat1, lon1, lat2, lon2, what
  [55.7558, 37.6173, 55.7600, 37.6300, "short, in a city"],
  [55.7558, 37.6173, 59.9343, 30.3351, "Moscow to Saint Petersburg"],
  [51.4779, -0.0015, 51.4779, 0.0015, "across the zero meridian"],
  [-0.3, 10.0, 0.4, 10.2, "across the equator"],
  [40.6413, -73.7781, 51.4700, -0.4543, "New York to London"],
  [-33.8688, 151.2093, 51.5074, -0.1278, "Sydney to London"],
  [-37.9510334, 144.4248679, -37.6528211, 143.9264955, "Flinders Peak to Buninyong"],
  [10.0, -179.5, -10.0, 179.5, "across the date line and the equator"],
  [0.0, 0.0, 0.5, 179.0, "long, nearly half the equator"],
  [89.0, 0.0, 89.0, 180.0, "over the pole"],
  // antipodal and nearly antipodal
  [90.0, 0.0, -90.0, 0.0, "pole to pole"],
  [0.0, 0.0, 0.0, 180.0, "antipodes on the equator"],
  [30.0, 20.0, -30.0, -160.0, "antipodes off the equator"],
  [0.0, 0.0, 0.5, 179.7, "nearly antipodal"],
  [-10.0, 45.0, 10.2, -135.3, "nearly antipodal, off the equator"],
];
for (const [a, b, c, d, what] of cases) {
  const r = g.Inverse(a, b, c, d);
  console.log(`    {${a}, ${b}, ${c}, ${d}, ${(r.s12 / 1000).toFixed(6)}, ${r.azi1.toFixed(6)}},  // ${what}`);
}
