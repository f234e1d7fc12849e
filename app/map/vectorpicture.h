// The vehicle icon: a car seen from above, made of filled polygons, that can be turned to any
// heading, scaled and recoloured. Its front points to negative y (up) when not rotated.
#pragma once

#include <windows.h>
#include <stdint.h>

class VectorPicture {
public:
    struct Part {
        POINT pt[20];     // picture units, origin at the centre, y downwards
        int32_t count;
        int32_t colour;
        uint8_t filled;   // drawn only when 1
        HBRUSH brush;
    };

    VectorPicture();
    virtual ~VectorPicture();
    VectorPicture(const VectorPicture&) = delete;
    VectorPicture& operator=(const VectorPicture&) = delete;

    // The body's colour; only its brush is made again.
    void SetColor(COLORREF colour);
    // A unit vector: cosine and sine of the heading.
    void SetRotation(float cosine, float sine);
    // Picture units per pixel: larger values give a smaller picture.
    void SetScale(float divisor);
    // Centred on pixel (x, y).
    void Draw(HDC dc, int x, int y);

    int32_t Width;    // 24
    int32_t Height;   // 40
    float Cos, Sin;
    float Divisor;
    Part Parts[11];
    int32_t KolParts; // 11
    HPEN Pen;
};
