// The spinning logo: a lit 3D mesh drawn with fixed-function OpenGL that turns about its vertical axis and
// tilts with the signal level, in front of a blue backdrop. Without an OpenGL context in the frame it shows the
// notice of glVisual instead.
//
// Threads: SetupGL, PaintGL and SetState under the pane's lock, with the pane's context current. No settings.
#pragma once

#include "visuals/VisualBase.h"

#include <array>

class LogoVisual final : public glVisual {
public:
    static constexpr int Triangles = 100;
    struct Vertex {
        float x, y, z;
    };
    using Triangle = std::array<Vertex, 3>;

    LogoVisual();
    void SetState(const Svp::State* state, int mask) override;
    void SetupGL(const Svp::DrawInfo* info) override;
    bool PaintGL(const Svp::DrawInfo* info) override;

    // The logo's triangles in model units, and the backdrop's two.
    static const std::array<Triangle, Triangles>& Mesh();
    static const std::array<Triangle, 2>& Backdrop();

    float angleY = 0;
    float angleZ = 0;
    float swing = 0;
    float swingSpeed;
    int lastWidth = 0;
    int lastHeight = 0;

private:
    void SetProjection();
    void Tilt(const Svp::DrawInfo* info);

    std::array<Vertex, Triangles> normals_{};
};
