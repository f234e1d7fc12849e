#!/usr/bin/env bash
# Makes the image fixtures of the renderer's tests with ImageMagick (run from this folder).
# corners.*: 4 × 3 white picture with red (0,0), lime (3,0), blue (0,2) and yellow (3,2).
# rows.*: 3 × 17, each row y a grey of 10 × y, so that row order and interlacing show.
set -euo pipefail
convert -size 4x3 xc:white -fill red -draw "point 0,0" -fill lime -draw "point 3,0" \
        -fill blue -draw "point 0,2" -fill yellow -draw "point 3,2" PNG24:corners.png
convert corners.png -define png:color-type=3 PNG8:corners_palette.png
convert corners.png BMP3:corners.bmp
convert corners.png corners.gif
args=()
for y in $(seq 0 16); do g=$((y * 10)); args+=(-fill "rgb($g,$g,$g)" -draw "line 0,$y 2,$y"); done
convert -size 3x17 xc:black "${args[@]}" rows.png
convert rows.png -interlace GIF rows_interlaced.gif
convert rows.png -interlace none rows.gif
