/*
 * Draws a turning yellow logo in front of a blue square with fixed-function OpenGL. The mesh is
 * built once on first use, and the constructor computes one normal per triangle from it. SetupGL
 * sets the light, culling and depth state that PaintGL relies on; each PaintGL renews the
 * projection if the pane is dirty, lets Tilt advance the angles, and draws logo and backdrop. With
 * samples the logo tilts with the loudness, and without them it rights itself while the light
 * swings from side to side.
 */
#include "visuals/LogoVisual.h"

#include "visuals/VisualArithmetic.h"
#include "visuals/VisualCatalogue.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Vertex = LogoVisual::Vertex;
using Triangle = LogoVisual::Triangle;

// The model's origin and scale: model units (x, y, z) map to ((x - 24) / 30, (y + 8) / 30, (z - 2) / 30).
constexpr float kCentreX = 24, kCentreY = -8, kCentreZ = 2, kScale = 30;

Vertex Sub(const Vertex& a, const Vertex& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vertex Cross(const Vertex& a, const Vertex& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vertex& a, const Vertex& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A triangle without area has a zero cross product, which is returned as it is instead of being
// divided by zero.
Vertex NormalOf(const Triangle& t)
{
    Vertex n = Cross(Sub(t[1], t[0]), Sub(t[2], t[0]));
    const float length = std::sqrt(Dot(n, n));
    if (length > 0)
        n = {n.x / length, n.y / length, n.z / length};
    return n;
}

// The mesh is drawn with clockwise front faces, and a face's normal (second - first) x (third - first) then
// points into the solid: every face is wound clockwise as seen from outside. The light stands behind the
// logo, so the faces turned to the viewer are lit through their inward normals.
class MeshBuilder {
public:
    std::vector<Triangle> triangles;

    // A quad a-b-c-d whose outside lies towards `out`, in GL units about the model's origin.
    void Quad(Vertex a, Vertex b, Vertex c, Vertex d, Vertex out)
    {
        // The quad is split along the diagonal a-c, so its corners must be given in order around
        // the edge.
        Add({a, b, c}, out);
        Add({a, c, d}, out);
    }
    void Add(Triangle t, Vertex out)
    {
        // A positive product means the normal points outwards, and swapping two corners reverses
        // it. For (0, 0, 0), (1, 0, 0), (0, 1, 0) with out = (0, 0, 1) the cross product is (0, 0,
        // 1), so the triangle is turned. Callers may therefore pass either winding, but out must
        // be right.
        if (Dot(Cross(Sub(t[1], t[0]), Sub(t[2], t[0])), out) > 0)
            std::swap(t[1], t[2]);
        for (Vertex& v : t)
            v = {v.x * kScale + kCentreX, v.y * kScale + kCentreY, v.z * kScale + kCentreZ};
        triangles.push_back(t);
    }
};

// A ring of ten segments (80 triangles), a bar through it (12) and a diamond on top (8).
std::vector<Triangle> BuildMesh()
{
    MeshBuilder m;
    constexpr int segments = 10;
    constexpr float outer = 0.55f, inner = 0.36f, depth = 0.1f;
    // Each segment spans 36 degrees and gives four quads: front, back, outer rim and inner rim.
    // The rims take their outward direction from the segment's middle angle.
    for (int k = 0; k < segments; ++k) {
        const double a0 = 2 * kVisualPi * k / segments, a1 = 2 * kVisualPi * (k + 1) / segments;
        auto at = [](double a, float r, float z) {
            return Vertex{static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), z};
        };
        const double mid = (a0 + a1) / 2;
        const Vertex radial{static_cast<float>(std::cos(mid)), static_cast<float>(std::sin(mid)), 0};
        const Vertex inward{-radial.x, -radial.y, 0};
        m.Quad(at(a0, outer, depth), at(a1, outer, depth), at(a1, inner, depth), at(a0, inner, depth), {0, 0, 1});
        m.Quad(at(a0, outer, -depth), at(a1, outer, -depth), at(a1, inner, -depth), at(a0, inner, -depth), {0, 0, -1});
        m.Quad(at(a0, outer, depth), at(a1, outer, depth), at(a1, outer, -depth), at(a0, outer, -depth), radial);
        m.Quad(at(a0, inner, depth), at(a1, inner, depth), at(a1, inner, -depth), at(a0, inner, -depth), inward);
    }
    // Half the bar's length, 0.45, lies between the ring's radii of 0.36 and 0.55, so its ends are
    // buried in the ring.
    constexpr float bx = 0.45f, by = 0.07f, bz = 0.07f;
    const Vertex corner[8] = {{-bx, -by, -bz}, {bx, -by, -bz}, {bx, by, -bz}, {-bx, by, -bz},
                              {-bx, -by, bz},  {bx, -by, bz},  {bx, by, bz},  {-bx, by, bz}};
    m.Quad(corner[4], corner[5], corner[6], corner[7], {0, 0, 1});
    m.Quad(corner[0], corner[1], corner[2], corner[3], {0, 0, -1});
    m.Quad(corner[3], corner[2], corner[6], corner[7], {0, 1, 0});
    m.Quad(corner[0], corner[1], corner[5], corner[4], {0, -1, 0});
    m.Quad(corner[1], corner[2], corner[6], corner[5], {1, 0, 0});
    m.Quad(corner[0], corner[3], corner[7], corner[4], {-1, 0, 0});
    const Vertex top{0, 0.72f, 0};
    constexpr float r = 0.12f;
    const Vertex tips[6] = {{r, 0, 0}, {0, r, 0}, {-r, 0, 0}, {0, -r, 0}, {0, 0, r}, {0, 0, -r}};
    // Each face takes one tip from each axis, which makes 2 * 2 * 2 = 8. Around the origin the sum
    // of the three tips points outwards, so it is formed before the shift to the top.
    for (int sx : {0, 2})
        for (int sy : {1, 3})
            for (int sz : {4, 5}) {
                const Vertex a = tips[sx], b = tips[sy], c = tips[sz];
                const Vertex out{a.x + b.x + c.x, a.y + b.y + c.y, a.z + b.z + c.z};
                auto shift = [&](Vertex v) { return Vertex{v.x + top.x, v.y + top.y, v.z + top.z}; };
                m.Add({shift(a), shift(b), shift(c)}, out);
            }
    return m.triangles;
}

// Undoes the mapping to model units that MeshBuilder::Add applied. The normals need no such step,
// because a shift and an equal scale on all axes keep directions.
void DrawTriangles(const Triangle* triangles, const Vertex* normals, int count)
{
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < count; ++i) {
        glNormal3f(normals[i].x, normals[i].y, normals[i].z);
        for (const Vertex& v : triangles[i])
            glVertex3f((v.x - kCentreX) / kScale, (v.y - kCentreY) / kScale, (v.z - kCentreZ) / kScale);
    }
    glEnd();
}

} // namespace

const std::array<Triangle, LogoVisual::Triangles>& LogoVisual::Mesh()
{
    static const std::array<Triangle, Triangles> mesh = [] {
        std::array<Triangle, Triangles> fixed{};
        const std::vector<Triangle> built = BuildMesh();
        // Copies no more than either side holds; slots left over would stay triangles without
        // area.
        std::copy_n(built.begin(), std::min<size_t>(built.size(), Triangles), fixed.begin());
        return fixed;
    }();
    return mesh;
}

const std::array<Triangle, 2>& LogoVisual::Backdrop()
{
    // A square behind the logo, facing the viewer.
    static const std::array<Triangle, 2> backdrop = [] {
        MeshBuilder m;
        // The square lies between the logo and the light at z = -1. Fixed-function lighting casts
        // no shadows, so the square does not keep the light from the logo.
        constexpr float s = 0.9f, z = -0.8f;
        m.Quad({-s, -s, z}, {s, -s, z}, {s, s, z}, {-s, s, z}, {0, 0, 1});
        return std::array<Triangle, 2>{m.triangles[0], m.triangles[1]};
    }();
    return backdrop;
}

LogoVisual::LogoVisual() : glVisual(VisualLogo), swingSpeed(0.005f * 60 / 60)
{
    for (int i = 0; i < Triangles; ++i)
        normals_[static_cast<size_t>(i)] = NormalOf(Mesh()[static_cast<size_t>(i)]);
}

void LogoVisual::SetState(const Svp::State* state, int mask)
{
    glVisual::SetState(state, mask);
    // The speed is a step per frame, so it follows the rate: 0.005 at 60 frames a second, 0.01 at
    // 30. copysign keeps the direction of a swing under way.
    if (mask & Svp::StateFrameRate)
        swingSpeed = std::copysign(0.005f * 60 / SafeFrameRate(framesPerSecond), swingSpeed);
}

void LogoVisual::SetupGL(const Svp::DrawInfo*)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 4);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Has to come before the light is placed: GL transforms a light's position by the current
    // modelview matrix, which puts it at z = -3, behind the logo at -2.
    glTranslatef(0, 0, -2);
    const GLfloat ambient[] = {0.36f, 0.36f, 0.36f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const GLfloat position[] = {0, 0.5f, -1, 1};
    const GLfloat diffuse[] = {1, 1, 1, 1};
    const GLfloat direction[] = {0, -0.4f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 88);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 0.23f);
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2);
    glEnable(GL_LIGHT0);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    // Lets glColor3f in PaintGL set the material; with lighting on, the colours would have no
    // effect otherwise.
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void LogoVisual::SetProjection()
{
    lastWidth = width;
    lastHeight = height;
    glViewport(0, 0, DeviceSide(width, ratio), DeviceSide(height, ratio));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The shorter side keeps its half extent of 0.5 and the longer one grows, so the logo is
    // neither cut nor stretched: 200 by 100 gives 1 by 0.5. PaintGL rules out a zero side before
    // this divides.
    if (width > height) {
        const double side = 0.5 * width / height;
        glFrustum(-side, side, -0.5, 0.5, 1, 4);
    } else {
        const double side = 0.5 * height / width;
        glFrustum(-0.5, 0.5, -side, side, 1, 4);
    }
    glMatrixMode(GL_MODELVIEW);
}

void LogoVisual::Tilt(const Svp::DrawInfo* info)
{
    const float fps = static_cast<float>(SafeFrameRate(framesPerSecond));
    const float step = 0.5f * 60 / fps;
    if (info->samples) {
        const int n = ScanFrames(rate);
        double left = 0, right = 0;
        for (int frame = Svp::SampleFrames - n; frame < Svp::SampleFrames; ++frame) {
            left = std::max(left, SafeMagnitude(info->samples[2 * frame]));
            right = std::max(right, SafeMagnitude(info->samples[2 * frame + 1]));
        }
        if (channelSelector == 1)
            right = left;
        const double target = std::min(right, 1.0) * 90;
        // A peak of 0.5 aims at 45 degrees. The step amounts to 30 degrees a second, so the way
        // there from 0 takes 1.5 seconds.
        angleZ = angleZ < target ? angleZ + step : std::max(angleZ - step, 0.0f);
        if (swing > 1)
            swing -= 1;
        else if (swing < -1)
            swing += 1;
    } else {
        angleZ = std::max(angleZ - step, 0.0f);
        swing += swingSpeed;
        // The sign is set outright and not flipped, so a swing still beyond the limit in the next
        // frame does not turn round again.
        if (swing > 1)
            swingSpeed = -0.005f * 60 / fps;
        else if (swing < -1)
            swingSpeed = 0.005f * 60 / fps;
    }
    // This is 60 degrees a second, one turn in six seconds.
    angleY += 60 / fps;
    if (angleY > 360)
        angleY = 0;
}

bool LogoVisual::PaintGL(const Svp::DrawInfo* info)
{
    if (width <= 0 || height <= 0)
        return false;
    if (dirty) {
        SetProjection();
        dirty = 0;
    }
    Tilt(info);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Placed before the rotations, so that the light does not turn with the logo. A swing of 0
    // gives x = 0.5, 0.5 gives 0, and 1 gives -0.5.
    const GLfloat position[] = {static_cast<GLfloat>(std::cos(swing * kVisualPi) * 0.5), 0.5f, -1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);

    glPushMatrix();
    // GL applies the later rotation to the vertices first: the logo tilts in its own plane and
    // then turns about the upright axis.
    glRotatef(angleY, 0, 1, 0);
    glRotatef(angleZ, 0, 0, 1);
    glColor3f(1, 0.97f, 0);
    DrawTriangles(Mesh().data(), normals_.data(), Triangles);
    glPopMatrix();

    glPushMatrix();
    glColor3f(0, 0, 1);
    const Vertex backdropNormals[2] = {NormalOf(Backdrop()[0]), NormalOf(Backdrop()[1])};
    DrawTriangles(Backdrop().data(), backdropNormals, 2);
    glPopMatrix();
    glFlush();
    glFinish();
    return true;
}
