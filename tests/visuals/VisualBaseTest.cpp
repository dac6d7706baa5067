// The built-in visual house: the module table and record, the factory, the blank visual, the OpenGL notice, the
// colour scale with its blob and page, and the page adapter inside a host dialog.
#include "visuals/VisualBase.h"
#include "visuals/ColourScale.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualPage.h"
#include "visuals/VisualSurface.h"

#include "components/NumEdit.h"
#include "platform/ui/Color.h"
#include "platform/ui/Dialogs.h"
#include "plugins/ConfigStream.h"

#include <QDialog>
#include <QPainter>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A surface as a pane holds one, and the frame a pane hands over for it.
struct TestSurface {
    // The order of these members matters. The image borrows the bytes of memory without copying
    // them, and the painter works on the image, so memory must be built first and destroyed last.
    int width, height;
    std::vector<uint8_t> memory;
    QImage image;
    std::unique_ptr<QPainter> painter;
    Svp::DrawInfo info{};

    TestSurface(int w, int h)
        : width(w), height(h), memory(size_t(Svp::SurfaceRowBytes(w) * h), 0),
          image(memory.data(), w, h, Svp::SurfaceRowBytes(w), QImage::Format_RGB16)
    {
        info.pixels = reinterpret_cast<uint16_t*>(memory.data());
    }
    // One Draw with the painter active around it, as the pane does.
    bool Draw(Svp::Visual& visual)
    {
        // A fresh painter for each frame keeps one visual's pen, font or transform from leaking
        // into the next Draw.
        painter = std::make_unique<QPainter>(&image);
        painter->translate(0, height);
        painter->scale(1, -1);
        info.dc = painter.get();
        const bool changed = visual.Draw(&info);
        // The pointer is cleared before the painter is destroyed, so the frame never refers to a
        // dead painter. Ending the painter here also finishes the drawing before a test reads the
        // pixels.
        info.dc = nullptr;
        painter.reset();
        return changed;
    }
    SurfaceView View() { return SurfaceView{info.pixels, width, height}; }
    // Compares whole 16-bit pixels inside the picture and leaves out the padding at the end of a
    // row, so a full 7 by 3 surface counts 21.
    int Count(uint16_t pixel)
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += View().Pixel(x, y) == pixel;
        return n;
    }
};

// Sends the whole state, so the fields other than the size arrive at their defaults. The call also
// marks the visual dirty, which makes the next Draw paint.
void FitState(Svp::Visual& visual, int width, int height)
{
    Svp::State state;
    state.width = width;
    state.height = height;
    visual.SetState(&state, Svp::StateAll);
}

TEST(VisualCatalogue, TheTableOfFifteenAndTheRecordOfThoseBuilt)
{
    const struct {
        const char* name;
        uint32_t flags;
    } table[] = {{"3D 柱线", 0x301},  {"模拟音量表", 0x300}, {"柱线", 0x300},       {"空白", 0x3C0},
                 {"吹样噪波", 0x300}, {"膨胀", 0x301},       {"包络", 0x301},       {"声谱图", 0x301},
                 {"频谱图", 0x301},   {"旋转徽标", 0xB00},   {"时间和状态", 0x040}, {"VU 音量表", 0x7C1},
                 {"瀑布", 0x301},     {"波形", 0x301},       {"X-Y 曲线", 0x301}};
    // The loop below uses one index for both tables, so a row added to the catalogue must be added
    // here too, in the same place.
    static_assert(std::size(table) == BuiltinVisualCount);
    int built = 0;
    for (int i = 0; i < BuiltinVisualCount; ++i) {
        EXPECT_STREQ(BuiltinVisualName(i), table[i].name) << i;
        EXPECT_EQ(BuiltinVisualFlags(i), table[i].flags) << i;
        built += BuiltinVisualBuilt(i);
    }
    // An index just past either end gives null or zero flags, so callers can probe a row without
    // checking the range first.
    EXPECT_EQ(BuiltinVisualName(15), nullptr);
    EXPECT_EQ(BuiltinVisualName(-1), nullptr);
    EXPECT_EQ(BuiltinVisualFlags(15), 0u);

    const Svp::Interface* record = BuiltinVisualInterface();
    EXPECT_FLOAT_EQ(record->version, 1.0f);
    EXPECT_EQ(record->configure, nullptr);
    EXPECT_EQ(record->create, CreateBuiltinVisual);
    // The record lists the built rows in table order.
    ASSERT_EQ(record->count, built);
    // Counts record entries separately from table rows, because a row that is not built takes no
    // entry. If row 1 were not built, row 2 would be entry 1. The assertion on the count keeps
    // next inside the record.
    int next = 0;
    for (int i = 0; i < BuiltinVisualCount; ++i) {
        if (!BuiltinVisualBuilt(i))
            continue;
        EXPECT_STREQ(record->entries[next].name, table[i].name);
        EXPECT_EQ(record->entries[next].flags, table[i].flags);
        ++next;
    }
    EXPECT_TRUE(BuiltinVisualBuilt(VisualBlank));
}

TEST(VisualCatalogue, FactoryMakesTheFirstExactMatch)
{
    Svp::Visual* blank = CreateBuiltinVisual("空白");
    ASSERT_NE(blank, nullptr);
    EXPECT_STREQ(blank->GetName(), "空白");
    EXPECT_EQ(blank->GetAbilities(), 0x3C0u);
    EXPECT_EQ(blank->moduleName, nullptr) << "the manager stamps it, not the factory";
    blank->Release();
    // The whole name has to match: a trailing space, a shortened name, a translation and the empty
    // string all give null. The factory does not trim or search by prefix.
    for (const char* name : {"", "空白 ", "空", "Blank", "波形 "})
        EXPECT_EQ(CreateBuiltinVisual(name), nullptr) << name;
    EXPECT_EQ(CreateBuiltinVisual(nullptr), nullptr);
}

TEST(BlankVisual, FillsWithTheButtonFaceOnceAfterEachChange)
{
    // Plugin objects are ended through Release, so the smart pointer gets that as its deleter in
    // place of delete.
    std::unique_ptr<Svp::Visual, void (*)(Svp::Visual*)> blank(CreateBuiltinVisual("空白"),
                                                               [](Svp::Visual* v) { v->Release(); });
    FitState(*blank, 7, 3);
    TestSurface surface(7, 3);
    const uint16_t face = Pixel565(ColorToRGB(clBtnFace));
    EXPECT_TRUE(surface.Draw(*blank));
    EXPECT_EQ(surface.Count(face), 21);
    EXPECT_EQ(blank->dirty, 0);
    // Wiping the pixels without telling the visual shows whether the next Draw really left them
    // alone. A repaint would bring the face colour back even if Draw returned false.
    std::memset(surface.memory.data(), 0, surface.memory.size());
    EXPECT_FALSE(surface.Draw(*blank)) << "nothing changed";
    EXPECT_EQ(surface.Count(0), 21);
    for (int mask : {int(Svp::StatePlay), 0, int(Svp::StateWidth)}) {
        // The visual is its own source here, so no field changes value. The repaint comes from the
        // dirty flag that every SetState call sets, even with mask 0.
        blank->SetState(blank.get(), mask);
        EXPECT_TRUE(surface.Draw(*blank)) << mask;
        EXPECT_EQ(surface.Count(face), 21);
        EXPECT_FALSE(surface.Draw(*blank));
    }
    // It never reads the frame's data.
    surface.info.samples = reinterpret_cast<const float*>(uintptr_t{8});
    // Address 8 is not readable, so a visual that looked at the samples would crash here. The call
    // with mask 0 is needed because a clean visual would return before painting at all.
    blank->SetState(blank.get(), 0);
    EXPECT_TRUE(surface.Draw(*blank));
}

// Counts the calls that need an OpenGL context. The test surface leaves the frame's gl pointer
// null, so both counters must stay at zero.
class CountingGl final : public glVisual {
public:
    CountingGl() : glVisual(VisualLogo) {}
    void SetupGL(const Svp::DrawInfo*) override { ++setups; }
    bool PaintGL(const Svp::DrawInfo*) override
    {
        ++paints;
        return true;
    }
    int setups = 0, paints = 0;
};

TEST(GlVisual, WithoutAContextShowsTheNoticeOncePerChange)
{
    CountingGl gl;
    FitState(gl, 120, 40);
    TestSurface surface(120, 40);
    // Gives every pixel the value 0x5555, which is neither black nor light, so any part the notice
    // fails to cover can be found afterwards.
    std::memset(surface.memory.data(), 0x55, surface.memory.size());
    EXPECT_TRUE(surface.Draw(gl));
    EXPECT_EQ(gl.paints, 0);
    EXPECT_EQ(gl.setups, 0);
    int light = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const uint16_t p = surface.View().Pixel(x, y);
            // Splits the pixel into 5 bits of red, 6 of green and 5 of blue and asks for about
            // three quarters of full brightness in each. The filler 0x5555 splits into 10, 42 and
            // 21, below all three limits, so it cannot pass as text.
            light += (p >> 11) >= 24 && ((p >> 5) & 0x3F) >= 48 && (p & 0x1F) >= 24;
        }
    EXPECT_GT(light, 20) << "the notice in white (antialiased)";
    EXPECT_GT(surface.Count(0), 120 * 40 / 2) << "on black";
    EXPECT_EQ(surface.Count(0x5555), 0) << "the whole surface is filled";
    // The text is centred: as much ink left of the middle as right of it, within a glyph's width.
    int left = 0, right = 0, top = 0, bottom = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (surface.View().Pixel(x, y) != 0) {
                (x < 60 ? left : right) += 1;
                (y < 20 ? top : bottom) += 1;
            }
    // The left half must hold between 35 and 65 percent of the ink, the upper half between 30 and
    // 70. The margins leave room for the glyph shapes of whichever font is in use.
    EXPECT_NEAR(double(left) / (left + right), 0.5, 0.15);
    EXPECT_NEAR(double(top) / (top + bottom), 0.5, 0.2);
    EXPECT_EQ(surface.View().Pixel(0, 0), 0) << "inset by a pixel";

    EXPECT_FALSE(surface.Draw(gl)) << "shown once per dirty state";
    gl.SetState(&gl, 0);
    EXPECT_TRUE(surface.Draw(gl));
}

// A stream over bytes, through the settings store as a pane's preset would come.
bool ReadStoredBlob(Sbase::PluginObject& object, const std::vector<uint8_t>& bytes)
{
    // The bytes are saved under a fixed test key and read back from it, so each call replaces the
    // blob of the one before. An empty vector skips the Write and stores a stream with nothing in
    // it.
    SXWriteConfig write;
    if (!bytes.empty())
        write.Write(bytes.data(), static_cast<int>(bytes.size()));
    write.SaveToKey("Tests\\Visual", "Blob");
    SXReadConfig read("Tests\\Visual", "Blob");
    return object.ReadConfig(&read);
}

// The 3D bars in the shape they will have: a painting visual with the colour scale as second base.
class ScaleVisual final : public DelphiVisual, public ColourScale {
public:
    // Both bases bring the page and settings methods, so the overrides below route the virtual
    // calls to the colour scale's versions.
    ScaleVisual() : DelphiVisual(VisualBar3D), ColourScale(3) {}
    Sbase::Page* CreatePage() override { return ColourScale::CreatePage(this); }
    bool WriteConfig(Sbase::ConfigWrite* stream) override { return ColourScale::WriteConfig(stream); }
    bool ReadConfig(Sbase::ConfigRead* stream) override { return ColourScale::ReadConfig(stream); }
    bool Paint(const Svp::DrawInfo*) override
    {
        // TakeChanged has to be asked first. If dirty came first, a dirty visual would skip the
        // call, the change flag would stay set and the next Draw would repaint for nothing.
        if (!TakeChanged() && !dirty)
            return false;
        // The lock is held for the whole picture, so a scheme chosen meanwhile on the settings
        // page cannot mix two gradients in one frame. ColourAt expects its caller to hold it.
        std::lock_guard<std::mutex> hold(Lock());
        for (int x = 0; x < width; ++x) {
            // Spreads the columns over 0 to 1 with both ends included: at width 16, column 0 gives
            // 0 and column 15 gives 1. A single column would divide by zero, so it takes the start
            // of the scale.
            canvas.Pen.Color = ColourAt(width > 1 ? double(x) / (width - 1) : 0.0);
            canvas.MoveTo(x, 0);
            canvas.LineTo(x, height);
        }
        dirty = 0;
        return true;
    }
};

TEST(ColourScale, SchemesBuildTheirStops)
{
    struct Stop {
        uint32_t rgb;
        double at;
    };
    // The index is the scheme number. Scheme 6 stays empty to keep scheme 7 in its place, as its
    // stops are checked separately by position.
    const std::vector<std::vector<Stop>> schemes = {
        {{0x800080, 0},
         {0x8000B0, 0.1},
         {0x0000D0, 0.2},
         {0x00E0E0, 0.3},
         {0x00E000, 0.4},
         {0xFFFF00, 0.5},
         {0xFF0000, 1}},
        {{0xD0E0E0, 0}, {0xE8FFFF, 0.4}, {0x80FFFF, 1}},
        {{0x600000, 0}, {0xFF0000, 0.55}, {0xFFD000, 0.8}, {0xFFFFFF, 1}},
        {{0x808080, 0}, {0xE0E0E0, 0.6}, {0xFFFFFF, 1}},
        {{0xFFFFFF, 0}, {0xFFFFFF, 1}},
        {{0x00C0C0, 0}, {0x00C0C0, 1}},
        {},
        {{0x000060, 0}, {0x000080, 0.1}, {0x0000E0, 0.5}, {0x00D0FF, 0.7}, {0xE8FFFF, 1}},
    };
    auto colour = [](uint32_t rgb) { return RGB(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)); };
    ColourScale scale(0);
    for (int s = 0; s < 8; ++s) {
        scale.SetScheme(s);
        const GradientX g = scale.Gradient();
        EXPECT_EQ(g.StripeWidth, 1);
        if (s == 6) {
            // Each of the seven bands has two stops of one colour, which keeps it flat between
            // them, and i / 2 maps both stops to that colour. The next band begins only 3 to 33
            // units later, so the blend between them is very narrow.
            const int positions[] = {0,     4915,  4918,  9830,  9863,  13107, 13139,
                                     16384, 16416, 19660, 19693, 22937, 22970, 32768};
            const uint32_t bands[] = {0xA000A0, 0x0000FF, 0x00E0E0, 0x00FF00, 0xFFFF00, 0xFFB000, 0xFF0000};
            ASSERT_EQ(g.Count, 14);
            for (int i = 0; i < 14; ++i) {
                EXPECT_EQ(g.Stops[i].position, positions[i]) << i;
                EXPECT_EQ(g.Stops[i].colour, colour(bands[i / 2])) << i;
            }
            // Hard edges: just past a band's end the next band's colour is nearly there.
            std::lock_guard<std::mutex> hold(scale.Lock());
            // On the scale of 32768, 0.1 is about 3276, inside the first band, which ends at 4915.
            // 0.2 is about 6553, inside the second, from 4918 to 9830.
            EXPECT_EQ(scale.ColourAt(0.1), colour(0xA000A0));
            EXPECT_EQ(scale.ColourAt(0.2), colour(0x0000FF));
            continue;
        }
        ASSERT_EQ(g.Count, int(schemes[s].size())) << s;
        for (int i = 0; i < g.Count; ++i) {
            EXPECT_EQ(g.Stops[i].colour, colour(schemes[s][i].rgb)) << s << "/" << i;
            // Positions are fractions of 32768 cut down to whole numbers, not rounded: 0.1 gives
            // 3276.8 and is stored as 3276.
            EXPECT_EQ(g.Stops[i].position, int(schemes[s][i].at * 32768)) << s << "/" << i;
        }
    }

    // Outside 1..7 the stops are those of scheme 0, and the value is kept.
    ColourScale reference(0);
    for (int odd : {9, -1, 8}) {
        scale.SetScheme(odd);
        EXPECT_EQ(scale.Scheme(), odd);
        const GradientX g = scale.Gradient(), r = reference.Gradient();
        ASSERT_EQ(g.Count, r.Count);
        for (int i = 0; i < g.Count; ++i)
            EXPECT_EQ(g.Stops[i].colour, r.Stops[i].colour);
    }

    // A change is reported once, at the start of the next paint.
    EXPECT_TRUE(scale.TakeChanged());
    // Taking the flag clears it, and the many SetScheme calls above add up to one report.
    EXPECT_FALSE(scale.TakeChanged());
    scale.SetScheme(2);
    EXPECT_TRUE(scale.TakeChanged());
}

TEST(ColourScale, BlobIsVersionAndSchemeAndABadOneChangesNothing)
{
    ScaleVisual visual;
    // Scheme 5 differs from the 3 given in the constructor, so the blob must hold the current
    // scheme and not the initial one.
    visual.SetScheme(5);
    SXWriteConfig write;
    ASSERT_TRUE(visual.WriteConfig(&write));
    ASSERT_EQ(write.Used(), 8);
    EXPECT_EQ(std::vector<uint8_t>(write.Data(), write.Data() + 8), (std::vector<uint8_t>{1, 0, 0, 0, 5, 0, 0, 0}));

    // The cases run in order on one visual, so scheme depends on the earlier rows. "scheme 0"
    // leaves 0 behind, and each refused blob after it must still show 0. Moving or inserting an
    // accepted case changes what the refused ones should expect.
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        bool accepted;
        int scheme; // afterwards
    };
    const Case cases[] = {
        {"scheme 7", {1, 0, 0, 0, 7, 0, 0, 0}, true, 7},
        {"scheme 0", {1, 0, 0, 0, 0, 0, 0, 0}, true, 0},
        {"version 2", {2, 0, 0, 0, 3, 0, 0, 0}, false, 0},
        {"version 0", {0, 0, 0, 0, 3, 0, 0, 0}, false, 0},
        {"ends after the version", {1, 0, 0, 0}, false, 0},
        {"ends inside the scheme", {1, 0, 0, 0, 3, 0}, false, 0},
        {"empty", {}, false, 0},
        {"scheme 8", {1, 0, 0, 0, 8, 0, 0, 0}, false, 0},
        {"scheme -1", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0},
        {"scheme 4 with more after it", {1, 0, 0, 0, 4, 0, 0, 0, 9}, true, 4},
    };
    for (const Case& c : cases) {
        // Drops a change still pending from earlier, which would otherwise be counted against a
        // refused blob.
        visual.TakeChanged();
        EXPECT_EQ(ReadStoredBlob(visual, c.blob), c.accepted) << c.what;
        EXPECT_EQ(visual.Scheme(), c.scheme) << c.what;
        EXPECT_EQ(visual.TakeChanged(), c.accepted) << c.what << ": a refused blob changes nothing";
    }
}

// A host dialog as the visual settings dialog holds a page: a panel the form is placed into.
struct HostDialog {
    QDialog dialog;
    QWidget* panel;
    HostDialog()
    {
        dialog.resize(420, 200);
        panel = new QWidget(&dialog);
        panel->setGeometry(0, 0, 420, 150);
    }
    QWidget* Place(Sbase::Page* page)
    {
        QWidget* window = page->CreateWindow(panel);
        // A form may arrive as a window of its own, and passing Qt::Widget makes it a plain child
        // of the panel. Qt hides a widget when its parent changes, so this has to come before
        // Show.
        if (window && (page->GetFlags() & Sbase::PageIsForm))
            window->setParent(panel, Qt::Widget);
        page->SetSize(panel->width(), panel->height());
        page->Show();
        // A child counts as visible only when its ancestors are shown, so isVisible on the form
        // needs the dialog shown as well.
        dialog.show();
        return window;
    }
};

TEST(VisualPage, ColourScalePageInAHostDialog)
{
    // Allocated on the heap because Release ends its life. The page is released first in this
    // test; the last test takes the opposite order.
    auto* visual = new ScaleVisual();
    FitState(*visual, 16, 4);
    Sbase::Page* page = visual->CreatePage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(visual->CreatePage(), page) << "made once and kept";
    EXPECT_EQ(page->GetFlags(), Sbase::PageHasHelp | Sbase::PageIsForm);
    EXPECT_STREQ(page->GetHelpTopic(), "VisualColourScale.html");

    HostDialog host;
    QWidget* window = host.Place(page);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), host.panel);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("3D 柱线"));
    // The page was offered 420 by 150 but keeps its own size. The spare 189 pixels across are
    // halved to 94 on the left.
    EXPECT_EQ(page->GetWidth(), 231);
    EXPECT_EQ(page->GetHeight(), 103);
    EXPECT_EQ(window->x(), (420 - 231) / 2) << "a fixed page is centred across the host";
    EXPECT_TRUE(window->isVisible());

    auto* form = static_cast<TColourScalePage*>(window);
    // The tests use a button's place in this list as its scheme number: button 3 is the selected
    // one at the start, and clicking button 4 selects scheme 4.
    const QList<QRadioButton*> items = form->findChildren<QRadioButton*>();
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(form->SelectedScheme(), 3);
    EXPECT_EQ(items[3]->text(), QString::fromUtf8("灰度"));

    // A click changes the scale at once; the next paint redraws with the new colours.
    TestSurface surface(16, 4);
    ASSERT_TRUE(surface.Draw(*visual));
    EXPECT_FALSE(surface.Draw(*visual));
    items[4]->click(); // white
    EXPECT_EQ(visual->Scheme(), 4);
    ASSERT_TRUE(surface.Draw(*visual));
    // Both stops of scheme 4 are white, so all 64 pixels must be white wherever they lie on the
    // scale.
    EXPECT_EQ(surface.Count(0xFFFF), 16 * 4);
    EXPECT_TRUE(page->Apply());

    // Settings read while the page is open move its selection.
    ASSERT_TRUE(ReadStoredBlob(*visual, {1, 0, 0, 0, 6, 0, 0, 0}));
    EXPECT_EQ(form->SelectedScheme(), 6);

    page->Hide();
    EXPECT_FALSE(window->isVisible());
    // A QPointer turns null when its widget is destroyed, whereas the plain window pointer would
    // dangle. No event loop runs before the check, so the form must be deleted within Release
    // itself.
    QPointer<QWidget> watch(window);
    page->Release();
    EXPECT_EQ(visual->page, nullptr);
    EXPECT_TRUE(watch.isNull()) << "the form goes with the page";
    visual->Release();
}

// A page form with a number field and a check of its own.
class FieldPage final : public TFormVisualPage {
public:
    // The field is a child of the form and is deleted with it. Its range of 20 to 20000 is set
    // before the value, so 440 is valid from the start and the first Apply can succeed.
    FieldPage()
    {
        resize(150, 60);
        field = new TNumEdit(this);
        field->SetMin(20);
        field->SetMax(20000);
        field->SetValue(440);
    }
    // Stands in for a form's own check, which the test switches between passing and refusing.
    bool ValidateSettings() override { return allowed; }
    TNumEdit* field;
    bool allowed = true;
};

TEST(VisualPage, ApplyChecksTheFieldsThenTheFormAndASizeablePageFollowsItsHost)
{
    // Has to exist before the first Apply, because the message about the bad field is collected
    // here and counted below.
    ScriptedMessageSink messages;
    int released = 0;
    // The destructor counts through a pointer to the test's variable, which can still be read
    // after the object itself is gone.
    struct Owner final : SXVisual {
        int* released;
        explicit Owner(int* r) : SXVisual(VisualSpectrum), released(r) {}
        ~Owner() override { ++*released; }
    };
    auto* owner = new Owner(&released);
    auto* form = new FieldPage();
    auto* page = new SXVisualPage(owner, form, Sbase::PageCanApply | Sbase::PageSizeable, nullptr);
    EXPECT_EQ(owner->page, page);
    // The page adds PageIsForm to the flags it was given, which is what makes the host dialog
    // place the form in its panel.
    EXPECT_EQ(page->GetFlags(), Sbase::PageCanApply | Sbase::PageSizeable | Sbase::PageIsForm);
    EXPECT_EQ(page->GetHelpTopic(), nullptr);

    HostDialog host;
    host.Place(page);
    EXPECT_EQ(page->GetWidth(), 420) << "a sizeable page takes the host's size";
    EXPECT_EQ(page->GetHeight(), 150);

    EXPECT_TRUE(page->Apply());
    // setText puts in 5, below the minimum of 20, as a user typing would, and the range is then
    // checked by Apply.
    form->field->setText("5");
    EXPECT_FALSE(page->Apply()) << "a field out of its range";
    EXPECT_EQ(messages.Shown.size(), 1u) << "and says so";
    form->field->setText("1000");
    // The field is valid again at this point, so the refusal that follows can come only from the
    // form's own check.
    form->allowed = false;
    EXPECT_FALSE(page->Apply()) << "the form's own check";
    form->allowed = true;
    EXPECT_TRUE(page->Apply());

    // A visual that goes first leaves the page without its link; the page still goes cleanly.
    owner->Release();
    EXPECT_EQ(released, 1);
    EXPECT_EQ(page->visual, nullptr);
    // With its link cleared, the page must release itself without touching the visual. It goes
    // before the host dialog, whose panel is the form's parent and would otherwise delete the form
    // first.
    page->Release();
}

} // namespace
