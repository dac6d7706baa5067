#include "tools/net/FormCDDB.h"

#include "components/FrameFolder.h"
#include "engine/Version.h"
#include "platform/system/AsciiCase.h"
#include "platform/ui/Dialogs.h"
#include "tools/net/DiscDatabase.h"
#include "tools/net/FormHTTP.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>

namespace {

constexpr const char* kEnterHexText = "请输入一个有效的十六进制数值。";
constexpr const char* kCannotConnectText =
    "无法连接到网络上的 CD 数据库服务器。请确认网络已经连接并且防火墙设置正确。也可以选择其他 CD "
    "数据库服务器，如果有必要还要设置代理服务器。";
constexpr const char* kCategories[] = {"blues ", "classical", "country", "data",       "folk", "jazz",
                                       "misc",   "newage",    "reggae",  "soundtrack", "rock"};

std::string Trimmed(const QString& text)
{
    return text.trimmed().toStdString();
}

void ShowUnusableReply(const std::vector<std::string>& lines)
{
    bool information = false;
    const std::string text = DatabaseFailureText(lines, information);
    MessageDlg(text, information ? mtInformation : mtError, mbOK);
}

// The id and category the user typed, as a one-line exact-match reply; none when the user cancelled.
std::optional<std::vector<std::string>> AskDiscId(QWidget* owner, uint32_t discId)
{
    TCDIDForm form(owner);
    form.ID->setText(QString::fromStdString(DiscIdText(discId)));
    for (;;) {
        if (form.ShowModal() != mrOk)
            return std::nullopt;
        std::string id = Trimmed(form.ID->text());
        if (IsTypedDiscId(id)) {
            // The protocol's forms: 8 lower-case digits (the disc's own id when none was typed), a lower-case word.
            id = id.empty() ? DiscIdText(discId) : std::string(8 - id.size(), '0') + id;
            const std::string category = SxSys::ToLowerAscii(Trimmed(form.Category->currentText()));
            return std::vector<std::string>{"200 " + category + " " + SxSys::ToLowerAscii(id)};
        }
        MessageDlg(kEnterHexText, mtError, mbOK);
    }
}

// The entry the reply names; empty when there is none or the user chose none. cancelled tells the two apart.
std::string ChooseEntry(QWidget* owner, const std::vector<std::string>& lines, bool& cancelled)
{
    cancelled = false;
    if (!IsListReply(lines))
        return ExactEntry(lines);
    const std::vector<std::string> entries = ListedEntries(lines);
    if (entries.size() <= 1)
        return entries.empty() ? std::string() : entries[0];
    TCDSelectForm form(owner);
    for (const std::string& entry : entries)
        form.AddEntry(EntryCaption(entry));
    form.List->setCurrentRow(0);
    const int row = form.ShowModal() == mrOk ? form.List->currentRow() : -1;
    cancelled = row < 0;
    return row < 0 ? std::string() : entries[static_cast<size_t>(row)];
}

} // namespace

TCDSelectForm::TCDSelectForm(QWidget* owner) : TDog(owner)
{
    setWindowTitle(QStringLiteral("选择 CD"));
    SetClientSize(400, 230);
    auto* label = new QLabel(QStringLiteral("发现多张 CD ，请选择最恰当的 CD ："), this);
    label->setGeometry(8, 8, 384, 17);
    List = new QListWidget(this);
    List->setGeometry(8, 28, 384, 160);
    List->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    label->setBuddy(List);
    ButtonOk->move(236, 196);
    ButtonCancel->move(317, 196);
    connect(List, &QListWidget::itemDoubleClicked, this, [this] { ButtonOk->Click(); });
}

void TCDSelectForm::AddEntry(const std::string& text)
{
    List->addItem(QString::fromStdString(text));
}

TCDIDForm::TCDIDForm(QWidget* owner) : TDog(owner)
{
    setWindowTitle(QStringLiteral("CD ID"));
    SetClientSize(236, 110);
    auto* idLabel = new QLabel(QStringLiteral("CD ID 数据库查寻："), this);
    idLabel->setGeometry(8, 12, 120, 17);
    ID = new QLineEdit(this);
    ID->setGeometry(132, 10, 96, 21);
    ID->setMaxLength(8);
    idLabel->setBuddy(ID);
    auto* categoryLabel = new QLabel(QStringLiteral("类别："), this);
    categoryLabel->setGeometry(8, 42, 120, 17);
    Category = new QComboBox(this);
    Category->setGeometry(132, 40, 96, 21);
    Category->setEditable(true);
    Category->lineEdit()->setMaxLength(15);
    for (const char* category : kCategories)
        Category->addItem(QString::fromLatin1(category));
    Category->setCurrentText(QStringLiteral("rock"));
    categoryLabel->setBuddy(Category);
    ButtonOk->move(36, 76);
    ButtonCancel->move(124, 76);
}

void SetTitleCacheFolders(DiscLookup& lookup)
{
    // The user's data folder is made when missing; a folder shared through the temporary folder is nobody's own.
    lookup.UserFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    const std::string common = CommonAppDataFolder();
    lookup.CommonFolder = common == QDir::tempPath().toStdString() ? std::string() : common;
}

void QueryDisc(QWidget* owner, DiscLookup& lookup)
{
    std::optional<std::vector<std::string>> lines;
    if (lookup.PromptID) {
        lines = AskDiscId(owner, lookup.DiscId);
    } else {
        const std::string request = DatabaseQueryRequest(lookup.DiscId, lookup.Toc, ProgramVersionText());
        lines = FetchDatabaseReply(owner, "正在查询唱盘...", lookup.Url + request, lookup.Proxy);
    }
    if (lines)
        ReadDiscEntry(owner, lookup, *lines);
}

void ReadDiscEntry(QWidget* owner, DiscLookup& lookup, const std::vector<std::string>& lines)
{
    bool cancelled = false;
    const std::string entry = ChooseEntry(owner, lines, cancelled);
    if (cancelled)
        return;
    std::string category, id;
    SplitEntry(entry, category, id);
    const std::string request = DatabaseReadRequest(category, id, ProgramVersionText());
    if (request.empty()) {
        // No entry, or one whose category or id is not in the protocol's form: nothing can be read.
        ShowUnusableReply({lines.empty() ? std::string() : lines[0]});
        return;
    }
    const auto entryLines = FetchDatabaseReply(owner, "正在读取唱盘信息...", lookup.Url + request, lookup.Proxy);
    if (!entryLines)
        return;
    ApplyDiscTitles(lookup, *entryLines);
    SaveCachedTitles(lookup);
}

std::optional<std::vector<std::string>> FetchDatabaseReply(QWidget* owner, const std::string& caption,
                                                           const std::string& url, const std::string& proxy)
{
    THTTPForm form(owner, url, proxy);
    form.setWindowTitle(QString::fromStdString(caption));
    const TModalResult result = form.ShowModal();
    if (form.ConnectFailed()) {
        MessageDlg(kCannotConnectText, mtError, mbOK);
        return std::nullopt;
    }
    if (result != mrOk)
        return std::nullopt;
    const std::vector<std::string>* lines = form.GetReplyLines();
    if (lines && IsUsableDatabaseReply(*lines))
        return *lines;
    if (!form.Cancelled())
        ShowUnusableReply(lines ? *lines : std::vector<std::string>());
    return std::nullopt;
}
