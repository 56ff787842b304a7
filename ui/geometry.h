// Points, sizes and rectangles in device pixels.
#pragma once

namespace kivo::ui {

// Plain integer values that compare member by member; a default-constructed one is all zeros.
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int cx = 0, cy = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    int GetLeft() const { return X; }
    int GetTop() const { return Y; }
    int GetRight() const { return X + Width; }
    int GetBottom() const { return Y + Height; }
    // Right and bottom edges are outside: X = 10 with Width = 5 contains 10 to 14, and an empty
    // rectangle contains nothing.
    bool Contains(int x, int y) const {
        return x >= X && x < X + Width && y >= Y && y < Y + Height;
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace kivo::ui
