#!/usr/bin/env bash
# Makes the animated image fixtures of the library's tests with ImageMagick (run from this folder).
# anim3.gif: three 8 × 8 frames, red, lime, blue, 50 ms each.
# still0.gif: one lime frame with a delay of 0.
# clear_edge.gif: 8 × 8, transparent but for a blue square from (2,2) to (5,5).
# hostile_notable.gif is a fuzz finding (tests/fuzz/findings/gif): images without any colour table.
# The two hostile_*.gif files are hand-made (28 bytes each): screens and images far larger than
# any picture may be; see the image tests.
set -euo pipefail
convert -delay 5 -size 8x8 xc:red xc:lime xc:blue -loop 0 anim3.gif
convert -delay 0 -size 8x8 xc:lime -loop 0 still0.gif
convert -size 8x8 xc:none -fill blue -draw "rectangle 2,2 5,5" -transparent none clear_edge.gif
