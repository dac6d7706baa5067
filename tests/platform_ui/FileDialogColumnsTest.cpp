// A file dialog shows what its columns and its side bar hold whole: the widest size the locale writes (just below the
// next unit), the kinds of the folder's files once the dialog has learnt them, each column's header, and the names of
// the places in the side bar; in a dialog that may not grow, a name column wider than its names gives the room it
// does not use to the columns beside it; and a dialog grows for long names as far as the screen allows.
#include "platform/ui/TextFit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A folder holding a file of one byte less than a mebibyte (the widest size of the kibibytes), a text file and a
// place with a long name for the side bar.
std::string FolderOfFiles()
{
    const std::filesystem::path folder = SxTest::ScratchPath("columns");
    std::filesystem::create_directories(folder / "一个名字很长很长的放录音的文件夹");
    std::ofstream(folder / "notes.txt") << "notes";
    std::ofstream(folder / "big.wav").close();
    std::filesystem::resize_file(folder / "big.wav", (1 << 20) - 1);
    return folder.string();
}

// The width an item takes as the view draws it.
int ItemWidth(QAbstractItemView* view, const QModelIndex& index)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    const int small = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    option.decorationSize = QSize(small, small);
    option.rect = view->visualRect(index);
    return view->itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// The texts of the size, kind and date columns and of the side bar that lack room: none once the dialog has fitted.
// The file list's column of the kinds of files.
constexpr int kTypeColumnOfList = 2;

std::vector<std::string> Cut(QFileDialog& dialog)
{
    std::vector<std::string> cut;
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* bar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    if (!list || !bar)
        return {"no list or no side bar"};
    const QModelIndex root = list->rootIndex();
    QAbstractItemModel* model = list->model();
    for (int column = 1; column <= 3; ++column) {
        const QString header = model->headerData(column, Qt::Horizontal).toString();
        if (list->header()->sectionSize(column) < list->header()->sectionSizeHint(column))
            cut.push_back("header " + header.toStdString());
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, column, root);
            if (ItemWidth(list, index) > list->header()->sectionSize(column))
                cut.push_back(index.data().toString().toStdString());
        }
    }
    for (int row = 0; row < bar->model()->rowCount(); ++row) {
        const QModelIndex index = bar->model()->index(row, 0);
        if (ItemWidth(bar, index) > bar->viewport()->width())
            cut.push_back("place " + index.data().toString().toStdString());
    }
    return cut;
}

TEST(FileDialogColumns, SizesKindsAndPlacesShowWhole)
{
    FitFileDialogs();
    const std::string folder = FolderOfFiles();
    QFileDialog dialog(nullptr, QStringLiteral("打开"), QString::fromStdString(folder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setSidebarUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/一个名字很长很长的放录音的文件夹")),
                           QUrl::fromLocalFile(QDir::rootPath())});
    dialog.show();
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // The folder read, the kinds of its files learnt, and the dialog fitted to them.
    std::vector<std::string> cut;
    const bool whole = QTest::qWaitFor(
        [&] {
            cut = Cut(dialog);
            return list->model()->rowCount(list->rootIndex()) == 3 && cut.empty();
        },
        20000);
    EXPECT_TRUE(whole);
    EXPECT_EQ(cut, std::vector<std::string>{});
    // The size written just below the next unit is among them.
    const auto* files = qobject_cast<const QFileSystemModel*>(list->model());
    ASSERT_NE(files, nullptr);
    const QModelIndex big = files->index(QString::fromStdString(folder + "/big.wav"), 1);
    EXPECT_EQ(big.data().toString(), QLocale::system().formattedDataSize((1 << 20) - 1));
}

TEST(FileDialogColumns, ANameColumnWiderThanItsNamesMakesRoomForTheOthers)
{
    FitFileDialogs();
    const std::filesystem::path folder = SxTest::ScratchPath("short names");
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.wav", "b.txt", "c.mp3"})
        std::ofstream(folder / name) << "x";
    QFileDialog dialog(nullptr, QStringLiteral("打开"), QString::fromStdString(folder.string()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    // Too narrow for the columns as Qt first sizes them, and it may not grow: the room has to come from the names.
    dialog.setMaximumWidth(620);
    dialog.show();
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    QHeaderView* header = list->header();
    const auto fitted = [&] {
        return list->model()->rowCount(list->rootIndex()) == 3 && Cut(dialog).empty() &&
               header->length() <= list->viewport()->width();
    };
    EXPECT_TRUE(QTest::qWaitFor(fitted, 20000))
        << "columns " << header->length() << " px (the names " << header->sectionSize(0) << ") in a list of "
        << list->viewport()->width() << " px";
    // The names themselves keep the room they need.
    for (int row = 0; row < 3; ++row) {
        const QModelIndex name = list->model()->index(row, 0, list->rootIndex());
        EXPECT_LE(ItemWidth(list, name), header->sectionSize(0)) << name.data().toString().toStdString();
    }
}

// A dialog over a folder of long names grows as it shows for every column to read whole, as far as the screen
// allows; where the screen is too narrow, the names give way (cut with an ellipsis) and the size, kind and date
// columns stay whole and in view.
TEST(FileDialogColumns, ADialogGrowsForItsNamesAsFarAsTheScreenAllowsAndTheNamesGiveWay)
{
    FitFileDialogs();
    struct Case {
        const char* name; // the names' stem, numbered
        bool namesWhole;  // whether the screen leaves room for them
    } cases[] = {
        {"rehearsal in the small hall, take", true},
        {"recording of the evening rehearsal in the small hall of the old school, take", false},
    };
    // More than the list shows at once: it scrolls.
    constexpr int kRows = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = SxTest::ScratchPath("names");
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kRows; ++i)
            std::ofstream(folder / (std::string(c.name) + " " + std::to_string(100 + i) + ".wav")) << "x";
        QFileDialog dialog(nullptr, QStringLiteral("打开"), QString::fromStdString(folder.string()));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        const QSize shown = dialog.size();
        auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        QHeaderView* header = list->header();
        const int screen = dialog.screen()->availableGeometry().width();
        int names = 0;
        const auto fitted = [&] {
            const QModelIndex root = list->rootIndex();
            if (list->model()->rowCount(root) != kRows || !Cut(dialog).empty())
                return false;
            names = 0;
            for (int row = 0; row < kRows; ++row) {
                if (list->model()->index(row, kTypeColumnOfList, root).data().toString().isEmpty())
                    return false;
                names = std::max(names, ItemWidth(list, list->model()->index(row, 0, root)));
            }
            // Every column in view beside the names, which are cut only where the dialog is as wide as the screen.
            return header->length() <= list->viewport()->width() &&
                   (header->sectionSize(0) >= names || dialog.frameGeometry().width() >= screen - 2);
        };
        EXPECT_TRUE(QTest::qWaitFor(fitted, 20000))
            << Cut(dialog).size() << " texts cut; columns " << header->length() << " px (the names "
            << header->sectionSize(0) << " of " << names << ") in a list of " << list->viewport()->width()
            << " px, the dialog " << dialog.frameGeometry().width() << " of " << screen << " px";
        // Names of a third of the screen's width fit beside the other columns; names of most of its width do not.
        EXPECT_EQ(header->sectionSize(0) >= names, c.namesWhole);
        // It took that size as it showed.
        EXPECT_EQ(dialog.size(), shown);
    }
}

} // namespace
