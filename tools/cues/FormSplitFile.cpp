/*
 * Builds the modal dialog that collects how a sound is to be split at its cues, and passes the
 * answer to SplitSound. The constructor fills the controls from the stored key. Closing with OK
 * runs CloseQuery, which checks the folder and the name pattern and records the number of '#' in
 * hashes_. Request reads that field, so it gives a usable width for numbered names only after a
 * successful CloseQuery. SplitFile keeps this order and starts the splitting once the form is
 * gone.
 */
#include "tools/cues/FormSplitFile.h"

#include "components/Bitton.h"
#include "components/DialogSettings.h"
#include "components/FrameFolder.h"
#include "components/NumEdit.h"
#include "engine/AudioEditor.h"
#include "engine/SXRegistry.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <filesystem>

namespace {

constexpr const char* kSplitFileKey = "Split File";
constexpr const char* kPattern = "曲目###";

} // namespace

TSplitFileForm::TSplitFileForm(QWidget* owner, int cueCount) : THDog(owner), cueCount_(cueCount)
{
    setWindowTitle(QStringLiteral("拆分文件"));
    SetClientSize(420, 380);
    ButtonHelp->SetHelpKey("CueSplitFile.html");

    const SXRegistry key(kSplitFileKey);
    const KeptValues stored(key);
    stored.Float("Number", number_);
    stored.Bool("Overwrite", overwrite_);
    stored.Integer("Format", format_);
    stored.Bool("PrefixOriginalName", prefix_);
    std::string folder;
    stored.String("Folder", folder);
    bool cueNames = false;
    bool cueNamesAndNumbers = false;
    bool cueNumbers = true;
    stored.Bool("CueNames", cueNames);
    stored.Bool("CueNamesAndNumbers", cueNamesAndNumbers);
    stored.Bool("CueNumbers", cueNumbers);
    std::string filename = kPattern;
    stored.String("Filename", filename);

    auto* folderLabel = new QLabel(QStringLiteral("目标文件夹："), this);
    folderLabel->setGeometry(8, 8, 200, 19);
    Folder = new TFolderFrame(this);
    Folder->move(8, 28);
    Folder->SetFolder(QString::fromStdString(folder));
    Overwrite = new TCheck(this, QStringLiteral("覆盖已经存在的文件(&O)"));
    Overwrite->setGeometry(8, 58, 300, 19);
    Overwrite->Connect(overwrite_);

    auto* naming = new QGroupBox(QStringLiteral(" 拆分文件命名方法 "), this);
    naming->setGeometry(8, 82, 404, 160);
    CueNames = new TRadio(naming, QStringLiteral("文件名以“提示”名称命名"));
    CueNames->setGeometry(10, 20, 380, 19);
    CueNumbers = new TRadio(naming, QStringLiteral("使用主文件名和数字的组合"));
    CueNumbers->setGeometry(10, 42, 380, 19);
    CueNamesAndNumbers = new TRadio(naming, QStringLiteral("使用“提示”名称为前缀并与主文件名和数字进行组合"));
    CueNamesAndNumbers->setGeometry(10, 64, 390, 19);
    CueNames->setChecked(cueNames);
    CueNamesAndNumbers->setChecked(cueNamesAndNumbers);
    // A key holding false for all three flags would leave no naming mode chosen, so numbering is
    // the fallback.
    CueNumbers->setChecked(cueNumbers || (!CueNames->isChecked() && !CueNamesAndNumbers->isChecked()));
    filenameLabel_ = new QLabel(QStringLiteral("基本文件名："), naming);
    filenameLabel_->setGeometry(28, 88, 90, 21);
    Filename = new QLineEdit(naming);
    Filename->setGeometry(120, 88, 150, 21);
    Filename->setMaxLength(200);
    Filename->setText(QString::fromStdString(filename));
    numberLabel_ = new QLabel(QStringLiteral("起始编号："), naming);
    numberLabel_->setGeometry(280, 88, 60, 21);
    Number = new TNumEdit(naming);
    Number->setGeometry(340, 88, 56, 21);
    Number->SetMin(0);
    Number->SetMax(1000000);
    Number->SetLabel("起始编号");
    Number->Connect(number_);
    PrefixOriginalName = new TCheck(naming, QStringLiteral("原始文件名称作为前缀"));
    PrefixOriginalName->setGeometry(10, 120, 300, 19);
    PrefixOriginalName->Connect(prefix_);
    // Connected only now because CueNumbersClick touches the pattern fields and both labels, which
    // must exist first. The setChecked calls above therefore did not reach it, and the direct call
    // below sets the first enabled state.
    for (TRadio* radio : {CueNames, CueNumbers, CueNamesAndNumbers})
        connect(radio, &QAbstractButton::toggled, this, [this] { CueNumbersClick(); });
    CueNumbersClick();

    auto* formats = new QGroupBox(QStringLiteral(" 文件格式 "), this);
    formats->setGeometry(8, 248, 404, 90);
    const char* captions[3] = {"使用 CD 兼容波形格式和队列(&C)", "使用默认的保存格式和音质(&D)",
                               "使用当前文件格式和音质(&F)"};
    for (int i = 0; i < 3; ++i) {
        Format[i] = new TRadio(formats, QString::fromUtf8(captions[i]));
        Format[i]->setGeometry(10, 18 + 22 * i, 380, 19);
        Format[i]->Connect(format_, i);
    }
    // A stored format outside 0 to 2 would index past the array, so a stored 5 checks Format[0].
    // Request applies the same fallback.
    Format[format_ >= 0 && format_ < 3 ? format_ : 0]->setChecked(true);
}

void TSplitFileForm::KeepSettings()
{
    SaveDialogValues(kSplitFileKey, [this](SXRegistry& key) {
        key.WriteFloat("Number", number_);
        key.WriteString("Folder", Folder->Folder->text().toStdString());
        key.WriteBool("CueNames", CueNames->isChecked());
        key.WriteBool("CueNamesAndNumbers", CueNamesAndNumbers->isChecked());
        key.WriteBool("CueNumbers", CueNumbers->isChecked());
        key.WriteString("Filename", Filename->text().toStdString());
        key.WriteBool("Overwrite", overwrite_);
        key.WriteInteger("Format", format_);
        // The box is disabled when the sound has no file name, and SplitFile has then cleared it
        // too. Writing that forced value would replace the choice kept from an earlier sound.
        if (PrefixOriginalName->isEnabled())
            key.WriteBool("PrefixOriginalName", prefix_);
    });
}

void TSplitFileForm::CueNumbersClick()
{
    const bool numbered = CueNumbers->isChecked() || CueNamesAndNumbers->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Filename, Number, filenameLabel_, numberLabel_})
        w->setEnabled(numbered);
}

bool TSplitFileForm::CloseQuery()
{
    // The checks below apply to OK alone, so a bad folder or pattern does not hold up a cancel.
    if (ModalResult() != mrOk)
        return THDog::CloseQuery();
    if (!Folder->CheckFolder() || !THDog::CloseQuery())
        return false;
    // Names made from cues alone do not expand the pattern, so it goes unchecked here and hashes_
    // stays as it was.
    if (CueNames->isChecked())
        return true;
    // An upper bound for the piece numbers, which decides how many '#' the pattern needs. Start 1
    // with 8 cues gives trunc(2.5) + 8 = 10, two digits, so the default pattern with its three '#'
    // passes.
    const int highest = static_cast<int>(std::trunc(number_ + 1.5)) + cueCount_;
    return CheckNamePattern(Filename->text().toStdString(), highest, hashes_);
}

SplitRequest TSplitFileForm::Request() const
{
    SplitRequest request;
    request.folder = Folder->Folder->text().toStdString();
    request.pattern = Filename->text().toStdString();
    request.hashes = hashes_;
    // A fraction is dropped, so 3.7 starts the numbering at 3.
    request.startNumber = static_cast<int>(std::trunc(number_));
    request.overwrite = overwrite_;
    request.naming = CueNames->isChecked()             ? SplitNaming::CueNames
                     : CueNamesAndNumbers->isChecked() ? SplitNaming::CueNamesAndNumbers
                                                       : SplitNaming::CueNumbers;
    request.format = static_cast<SplitFormat>(format_ >= 0 && format_ < 3 ? format_ : 0);
    return request;
}

void SplitFile(QWidget* owner, AudioEditor& sound)
{
    SplitRequest request;
    {
        // The form lives in this block only. The request has to carry everything the splitter
        // needs, because the dialog is destroyed before the work begins.
        TSplitFileForm form(owner, sound.Cues().count);
        // Without a file name there is no stem to use as a prefix. This must come before ShowModal
        // so that the user cannot tick the box.
        if (sound.GetFileName().empty()) {
            form.PrefixOriginalName->setChecked(false);
            form.PrefixOriginalName->setEnabled(false);
        }
        if (form.ShowModal() != mrOk)
            return;
        form.KeepSettings();
        request = form.Request();
        // The stem loses the folder and the last extension only: "/music/live.set.wav" gives
        // "live.set". The splitter puts it in front of the name in all three naming modes.
        if (form.PrefixOriginalName->isChecked())
            request.prefix = std::filesystem::path(sound.GetFileName()).stem().string();
    }
    SplitSound(sound, request);
}
