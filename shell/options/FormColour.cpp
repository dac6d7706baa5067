/*
 * Runs the colour options dialog on a working copy of the display colours. The preview holds a
 * reference to the form's own table, so an edit needs only Invalidate to show. A left click
 * travels from TColourPreview::MouseDown through OnClick to PreviewClick, where PreviewItemAt
 * turns the point into an item index for the drop-down list; ColourClick then changes that item's
 * colour, and loading a preset replaces colours in the table. OptionColourExecute hands the table
 * on only after OK: first to the display, then to the store.
 */
#include "shell/options/FormColour.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "display/DrawHelpers.h"
#include "engine/SXRegistry.h"
#include "platform/ui/Dialogs.h"
#include "shell/options/ColourSchemes.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>

namespace {

// The items in table order, as the drop-down list names them.
constexpr const char* kItemCaptions[kDisplayColourCount] = {
    "未选定部分背景色", "选定部分背景色", "未选定部分左声道", "选定部分左声道", "未选定部分右声道",
    "选定部分右声道",   "标记部分",       "播放位置线",       "录音位置线",     "网格",
    "网格编码数字",     "直接编辑",       "提示点线",
};

// The custom colours the colour dialog offers: the sixteen standard colours.
constexpr TColor kStandardColours[16] = {clBlack,  clMaroon, clGreen, clOlive,  clNavy, clPurple,  clTeal, clGray,
                                         clSilver, clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};

constexpr int kSwatchSize = 14;

// One channel's zigzag: eight segments from the left edge, the middle four (inside the selection band) in the
// selected colour.
void DrawZigzag(TCanvas* canvas, const TRect& r, int top, TColor plain, TColor selected)
{
    const int w = r.Width(), h = r.Height();
    canvas->MoveTo(r.Left, top);
    for (int i = 1; i <= 8; ++i) {
        // Segments 3 to 6 run between the points at 2w/8 and 6w/8, which are the band's edges w/4
        // and 3w/4, so the colour turns exactly there: at 65 and 196 for w = 262.
        if (i == 1 || i == 7)
            canvas->Pen.Color = plain;
        else if (i == 3)
            canvas->Pen.Color = selected;
        // Even points lie at top and odd ones h/4 below it. Started at h/8 and 5h/8, the two
        // channels therefore stay within their own halves.
        canvas->LineTo(r.Left + i * w / 8, top + ((i % 2) * h) / 4);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------- preview

TColourPreview::TColourPreview(QWidget* parent, const ColourTable& colours) : TCustomControl(parent), colours_(colours)
{
}

void TColourPreview::Paint()
{
    TCanvas* canvas = Canvas();
    const TRect whole = ClientRect();
    DrawBevel(canvas, &whole, -1, false);
    const TRect r{whole.Left + 1, whole.Top + 1, whole.Right - 1, whole.Bottom - 1};
    const int w = r.Width(), h = r.Height();
    const auto colour = [this](int item) { return colours_[item]; };

    // Painting runs from back to front: background, band, grid, digits, waveforms, then the
    // vertical lines, each covering what lies below it.
    FillSolidRect(canvas, &r, colour(dcBackground));
    const TRect band{r.Left + w / 4, r.Top, r.Left + 3 * w / 4, r.Bottom};
    FillSolidRect(canvas, &band, colour(dcSelectedBackground));

    for (int i = 1; i <= 9; ++i)
        DrawVLine(canvas, r.Top, r.Bottom, r.Left + i * w / 10, colour(dcGrid));
    for (int i = 1; i <= 3; ++i)
        DrawHLine(canvas, r.Left, r.Right, r.Top + i * h / 4, colour(dcGrid));

    // A clear brush lets the digits stand on the background without a filled box; the former style
    // is put back for later drawing.
    const TBrushStyle brush = canvas->Brush.Style;
    canvas->Brush.Style = bsClear;
    canvas->Font.Name = QStringLiteral("Arial");
    canvas->Font.Height = -11;
    canvas->Font.Color = colour(dcGridNumbers);
    canvas->TextOut(2, r.Top + h / 4, "0");
    canvas->TextOut(2, r.Top + 3 * h / 4, "0");
    canvas->Brush.Style = brush;

    DrawZigzag(canvas, r, r.Top + h / 8, colour(dcLeft), colour(dcSelectedLeft));
    DrawZigzag(canvas, r, r.Top + 5 * h / 8, colour(dcRight), colour(dcSelectedRight));

    DrawVLine(canvas, r.Top, r.Bottom, band.Left, colour(dcMarkers));
    DrawVLine(canvas, r.Top, r.Bottom, band.Right, colour(dcMarkers));
    // These offsets belong together with the steps PreviewItemAt tests. In the 264 pixel control w
    // is 262, so the lines stand at x = 122, 142 and 90, which fall into steps 30, 35 and 22.
    // Moving a line here needs the matching change there.
    DrawVLine(canvas, r.Top, r.Bottom, r.Left + w / 2 - 10, colour(dcPlayLine));
    DrawVLine(canvas, r.Top, r.Bottom, r.Left + w / 2 + 10, colour(dcRecordLine));
    DrawVLine(canvas, r.Top, r.Bottom, r.Left + w / 2 - 42, colour(dcCueLines));

    // The divider between the channels spans the whole control, over the bevel too.
    DrawHLine(canvas, whole.Left, whole.Right, r.Top + h / 2 - 1, clBtnHighlight);
    DrawHLine(canvas, whole.Left, whole.Right, r.Top + h / 2, clBtnFace);
    DrawHLine(canvas, whole.Left, whole.Right, r.Top + h / 2 + 1, clBtnShadow);
}

void TColourPreview::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    // OnClick may be unset, and calling an empty std::function would throw.
    if (button == mbLeft && OnClick)
        OnClick(x, y);
}

// ---------------------------------------------------------------------------------------------- dialog

TColourForm::TColourForm(QWidget* owner, const ColourTable& colours, const std::string& schemeName)
    : TPresetForm(owner), colours_(colours), schemeName_(schemeName)
{
    setWindowTitle(QStringLiteral("颜色选项"));
    ButtonHelp->SetHelpKey("OptionsColour.html");
    SetClientSize(420, 250);
    PresetGroup->setTitle(QStringLiteral(" 方案(&S) "));
    PresetGroup->move(8, 163);

    // The preview must get the member colours_ and not the constructor's argument: it keeps the
    // reference and reads later edits through it.
    Preview = new TColourPreview(this, colours_);
    // At this width every line the preview paints lies inside the four-pixel step the click finds it in.
    Preview->setGeometry(8, 8, 264, 150);
    Preview->OnClick = [this](int x, int y) { PreviewClick(x, y); };

    Item = new QComboBox(this);
    Item->setGeometry(280, 8, 132, 21);
    Item->setMaxVisibleItems(kDisplayColourCount);
    for (const char* caption : kItemCaptions)
        Item->addItem(QString::fromUtf8(caption));
    Item->setCurrentIndex(0);
    // Connected only after the list is filled and its index set, because ItemChange uses the
    // Colour button, which is created further down. The call at the end of the constructor draws
    // the first swatch.
    connect(Item, &QComboBox::currentIndexChanged, this, [this] { ItemChange(); });

    Colour = new QPushButton(QStringLiteral("颜色："), this);
    Colour->setGeometry(280, 37, 80, 25);
    Colour->setAutoDefault(false);
    // Right to left puts the swatch after the caption.
    Colour->setLayoutDirection(Qt::RightToLeft);
    Colour->setIconSize(QSize(kSwatchSize, kSwatchSize));
    connect(Colour, &QPushButton::clicked, this, [this] { RunCommand([this] { ColourClick(); }); });

    ColorDialog = new QColorDialog(this);
    ColorDialog->setOption(QColorDialog::DontUseNativeDialog);
    ColorDialog->setOption(QColorDialog::ShowAlphaChannel, false);

    QWidget::setTabOrder(Item, Colour);
    QWidget::setTabOrder(Colour, PresetBox);
    PresetBox->setEditText(QString::fromStdString(schemeName_));
    ItemChange();
}

void TColourForm::ItemChange()
{
    // Without a chosen item the index is -1; item 0 then stands in, so the table is never read out
    // of range.
    const int item = std::max(Item->currentIndex(), 0);
    TBitmap bitmap(kSwatchSize, kSwatchSize);
    const TRect whole{0, 0, kSwatchSize, kSwatchSize};
    DrawBevel(bitmap.Canvas(), &whole, -1, false);
    const TRect inside{1, 1, kSwatchSize - 1, kSwatchSize - 1};
    FillSolidRect(bitmap.Canvas(), &inside, colours_[item]);
    // The copy has its own pixels, so swatch_ does not depend on the local bitmap.
    swatch_ = bitmap.Image().copy();
    Colour->setIcon(QIcon(QPixmap::fromImage(swatch_)));
}

void TColourForm::ColourClick()
{
    const int item = Item->currentIndex();
    if (item < 0)
        return;
    // Qt keeps custom colours once for the whole program, not per dialog, so they are set again
    // before each run.
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, ToQColor(kStandardColours[i]));
    ColorDialog->setCurrentColor(ToQColor(colours_[item]));
    if (ExecModal(*ColorDialog) != QDialog::Accepted)
        return;
    colours_[item] = FromQColor(ColorDialog->currentColor());
    ItemChange();
    Preview->Invalidate();
    // A colour chosen by hand belongs to no scheme.
    schemeName_.clear();
    // With the name gone, OK stores an empty "Last Scheme". Accepting the dialog counts as an edit
    // even if the colour stayed the same.
    PresetBox->setEditText(QString());
}

void TColourForm::PreviewClick(int x, int y)
{
    // clicks_ is passed before it is raised, so the first click counts as 0. Clicks that hit a
    // line are counted too and move the cycle on.
    const int item = PreviewItemAt(Preview->width(), Preview->height(), x, y, clicks_);
    ++clicks_;
    // The item number serves directly as list index because kItemCaptions stands in table order.
    Item->setCurrentIndex(item);
    ItemChange();
}

void TColourForm::ListPresets()
{
    for (const std::string& name : ColourSchemeNames())
        PresetBox->addItem(QString::fromStdString(name));
}

bool TColourForm::LoadPreset(const std::string& name)
{
    if (!LoadColourScheme(name, colours_))
        return false;
    // Swatch and preview both draw from colours_ but are not told of the change, so both are
    // refreshed by hand.
    ItemChange();
    Preview->Invalidate();
    schemeName_ = name;
    return true;
}

bool TColourForm::SavePreset(const std::string& name)
{
    if (!SaveColourScheme(name, colours_))
        return false;
    // The scheme is already in the store at this point, and cancelling the dialog does not take it
    // back.
    schemeName_ = name;
    return true;
}

void TColourForm::DeletePreset(const std::string& name)
{
    DeleteColourScheme(name);
}

// ---------------------------------------------------------------------------------------------- command

void OptionColourExecute(QWidget* owner, const std::function<void(int kind)>& refreshSoundWindows)
{
    TColourForm form(owner, CurrentDisplayColours(), LastColourScheme());
    if (form.ShowModal() != mrOk)
        return;
    SetDisplayColours(form.Colours());
    if (refreshSoundWindows)
        refreshSoundWindows(0);
    try {
        // Colours and scheme name are committed together, so a failure between the writes cannot
        // leave a name beside colours it does not belong to.
        Registry::Transaction transaction;
        StoreColourOptions(form.Colours(), form.SchemeName());
        transaction.Commit();
    } catch (const Registry::Error& e) {
        // The colours hold for this run; the store keeps the old ones.
        TellSettingsNotSaved(e.what());
    }
}
