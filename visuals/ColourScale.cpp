/*
 * Turns a scheme number into gradient stops that a painting visual samples, and connects that
 * number to a stored blob and a page of radio buttons. A click on the page and a blob accepted by
 * ReadConfig both end in SetScheme, which rebuilds the gradient and raises the changed flag in one
 * step under the lock; the visual then collects the flag with TakeChanged. The lock is a plain
 * mutex, so a caller that holds Lock() must not call SetScheme, Scheme, Gradient or TakeChanged,
 * which would lock it again.
 */
#include "visuals/ColourScale.h"

#include "plugins/ConfigStream.h"
#include "visuals/VisualBase.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <cstdint>

namespace {

// A stop of a scheme: the colour as 0xRRGGBB and its position on the gradient's 0..32768 scale.
struct SchemeStop {
    uint32_t rgb;
    int position;
};

constexpr int At(double fraction)
{
    return static_cast<int>(fraction * kGradientEnd);
}

constexpr SchemeStop kMulticolour[] = {{0x800080, At(0)},   {0x8000B0, At(0.1)}, {0x0000D0, At(0.2)},
                                       {0x00E0E0, At(0.3)}, {0x00E000, At(0.4)}, {0xFFFF00, At(0.5)},
                                       {0xFF0000, At(1)}};
constexpr SchemeStop kCool[] = {{0xD0E0E0, At(0)}, {0xE8FFFF, At(0.4)}, {0x80FFFF, At(1)}};
constexpr SchemeStop kHot[] = {{0x600000, At(0)}, {0xFF0000, At(0.55)}, {0xFFD000, At(0.8)}, {0xFFFFFF, At(1)}};
constexpr SchemeStop kGrey[] = {{0x808080, At(0)}, {0xE0E0E0, At(0.6)}, {0xFFFFFF, At(1)}};
constexpr SchemeStop kWhite[] = {{0xFFFFFF, At(0)}, {0xFFFFFF, At(1)}};
constexpr SchemeStop kTeal[] = {{0x00C0C0, At(0)}, {0x00C0C0, At(1)}};
// Hard-edged bands: each band's colour at both of its ends.
constexpr SchemeStop kBands[] = {{0xA000A0, 0},     {0xA000A0, 4915},  {0x0000FF, 4918},  {0x0000FF, 9830},
                                 {0x00E0E0, 9863},  {0x00E0E0, 13107}, {0x00FF00, 13139}, {0x00FF00, 16384},
                                 {0xFFFF00, 16416}, {0xFFFF00, 19660}, {0xFFB000, 19693}, {0xFFB000, 22937},
                                 {0xFF0000, 22970}, {0xFF0000, 32768}};
constexpr SchemeStop kBlue[] = {
    {0x000060, At(0)}, {0x000080, At(0.1)}, {0x0000E0, At(0.5)}, {0x00D0FF, At(0.7)}, {0xE8FFFF, At(1)}};

struct SchemeTable {
    const char* name;
    const SchemeStop* stops;
    int count;
};

template <size_t N> constexpr SchemeTable MakeScheme(const char* name, const SchemeStop (&stops)[N])
{
    return SchemeTable{name, stops, static_cast<int>(N)};
}

// The index is the scheme number that the blob stores and the page's buttons pass on, so a changed
// order would give stored settings another scheme.
const SchemeTable kSchemes[ColourSchemeCount] = {
    MakeScheme("多彩", kMulticolour), MakeScheme("冷色", kCool),  MakeScheme("火热", kHot),
    MakeScheme("灰度", kGrey),        MakeScheme("纯白", kWhite), MakeScheme("纯青", kTeal),
    MakeScheme("随机多彩", kBands),   MakeScheme("蓝色", kBlue),
};

constexpr TColor FromRgb(uint32_t rgb)
{
    return RGB(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}

} // namespace

ColourScale::ColourScale(int scheme) : gradient_(clBlack, clWhite)
{
    SetScheme(scheme);
}

ColourScale::~ColourScale()
{
    // The page's form outlives nothing it points at: it goes with the scale.
    delete page_.data();
}

void ColourScale::SetScheme(int scheme)
{
    std::lock_guard<std::mutex> hold(lock_);
    scheme_ = scheme;
    const SchemeTable& built = kSchemes[scheme >= 1 && scheme < ColourSchemeCount ? scheme : 0];
    // The old stops go first; otherwise the new ones would join them and the limit of
    // kGradientMaxStops could cut the list short.
    gradient_.Count = 0;
    gradient_.StripeWidth = 1;
    for (int i = 0; i < built.count && gradient_.Count < kGradientMaxStops; ++i)
        gradient_.AddStop(FromRgb(built.stops[i].rgb), built.stops[i].position);
    changed_ = true;
}

int ColourScale::Scheme() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return scheme_;
}

GradientX ColourScale::Gradient() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return gradient_;
}

bool ColourScale::TakeChanged()
{
    // Reading and clearing the flag under one lock keeps a change that comes in between from being
    // lost.
    std::lock_guard<std::mutex> hold(lock_);
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

bool ColourScale::WriteConfig(Sbase::ConfigWrite* stream)
{
    try {
        WriteConfigField<int32_t>(stream, 1);
        // Scheme() holds the lock just for its copy, not while the stream is written.
        WriteConfigField<int32_t>(stream, Scheme());
        return true;
    } catch (const Sbase::ConfigException&) {
        return false;
    }
}

bool ColourScale::ReadConfig(Sbase::ConfigRead* stream)
{
    // Both values are read into locals first, so a stream that ends after the version leaves
    // scheme and page as they were.
    int32_t version = 0;
    int32_t scheme = 0;
    try {
        ReadConfigField(stream, version);
        if (version != 1)
            return false;
        ReadConfigField(stream, scheme);
    } catch (const Sbase::ConfigException&) {
        return false;
    }
    // The page offers only the eight schemes; a stored value outside them is refused as the page would.
    if (scheme < 0 || scheme >= ColourSchemeCount)
        return false;
    SetScheme(scheme);
    if (page_)
        page_->SelectScheme(scheme);
    return true;
}

Sbase::Page* ColourScale::CreatePage(SXVisual* visual)
{
    if (!visual)
        return nullptr;
    if (visual->page)
        return visual->page;
    auto* form = new TColourScalePage(*this);
    form->setWindowTitle(QString::fromUtf8(visual->GetName()));
    form->SelectScheme(Scheme());
    page_ = form;
    return new SXVisualPage(visual, form, 0, "VisualColourScale.html");
}

TColourScalePage::TColourScalePage(ColourScale& scale, QWidget* owner) : TFormVisualPage(owner), scale_(scale)
{
    resize(231, 103);
    auto* group = new QGroupBox(QString::fromUtf8(" 颜色色调 "), this);
    group->setGeometry(8, 4, 215, 93);
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < ColourSchemeCount; ++i) {
        // Two columns, filled down the first one first.
        items_[i] = new QRadioButton(QString::fromUtf8(kSchemes[i].name), group);
        grid->addWidget(items_[i], i % 4, i / 4);
        // Qt sends clicked for a click but not for setChecked, so SelectScheme can move the mark
        // without coming back into SetScheme.
        QObject::connect(items_[i], &QRadioButton::clicked, this, [this, i] { scale_.SetScheme(i); });
    }
}

void TColourScalePage::SelectScheme(int scheme)
{
    for (int i = 0; i < ColourSchemeCount; ++i) {
        // An exclusive button that is checked cannot be unchecked by setChecked(false), so
        // exclusivity is off while the mark is set; this is what lets a scheme such as -1 leave
        // every button unmarked.
        items_[i]->setAutoExclusive(false);
        items_[i]->setChecked(i == scheme);
        items_[i]->setAutoExclusive(true);
    }
}

int TColourScalePage::SelectedScheme() const
{
    for (int i = 0; i < ColourSchemeCount; ++i)
        if (items_[i]->isChecked())
            return i;
    return -1;
}
