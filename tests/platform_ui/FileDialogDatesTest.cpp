// The file dialogs' date column shows the dates of the locale in use whole: with four-digit years and two-digit
// months, days and hours (a Chinese locale), Qt's own column would cut the time off.
#include "platform/ui/TextFit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <utime.h>

namespace {

// Qt reads the system locale when it is first asked for it: before that, the environment decides.
const bool chinese = [] {
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    return true;
}();

// A folder holding one file last changed late on a December evening: the widest date of the year.
std::string FolderWithAFile()
{
    const std::filesystem::path folder = SxTest::ScratchPath("dates");
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "a.wav").string();
    std::ofstream(file) << "x";
    const QDateTime late(QDate(2025, 12, 28), QTime(23, 58));
    const utimbuf times{late.toSecsSinceEpoch(), late.toSecsSinceEpoch()};
    utime(file.c_str(), &times);
    return folder.string();
}

// The date the list shows for the file and whether its column has room for it, as the list draws it.
void ExpectDateShownWhole(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* model = list->model();
    QModelIndex file;
    QTRY_VERIFY((file = list->indexAt(QPoint(1, 1))).isValid());
    const QString date = model->index(file.row(), 3, file.parent()).data().toString();
    ASSERT_TRUE(date.startsWith(QStringLiteral("2025"))) << date.toStdString();
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    EXPECT_GE(list->header()->sectionSize(3) - margin, list->fontMetrics().horizontalAdvance(date))
        << date.toStdString();
}

TEST(FileDialogDates, TheDateColumnHoldsTheLocalesWidestDate)
{
    ASSERT_TRUE(chinese);
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("zh_CN"));
    FitFileDialogs();
    FitFileDialogs(); // once is enough, twice is harmless
    QFileDialog dialog(nullptr, QStringLiteral("打开"), QString::fromStdString(FolderWithAFile()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    ExpectDateShownWhole(dialog);

    // A column the user made wider stays so the next time the dialog shows.
    dialog.hide();
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    list->header()->resizeSection(3, 400);
    dialog.show();
    EXPECT_EQ(list->header()->sectionSize(3), 400);
}

} // namespace
