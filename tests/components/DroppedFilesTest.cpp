// What a drop carries into a dialog's lists: the files of a drop that exist, in their order, and a reordering list's
// refusal of any drag that did not start in it.
#include "components/DroppedFiles.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDragMoveEvent>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include <fstream>
#include <string>
#include <vector>

TEST(DroppedFiles, OnlyExistingLocalFilesComeThroughInTheirOrder)
{
    const std::string second = SxTest::ScratchPath("b.wav");
    const std::string first = SxTest::ScratchPath("a.wav");
    std::ofstream(second) << "x";
    std::ofstream(first) << "x";
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(second)),
                  QUrl::fromLocalFile(QString::fromStdString(SxTest::ScratchPath("missing.wav"))),
                  QUrl(QStringLiteral("https://example.com/c.wav")), QUrl::fromLocalFile(QString::fromStdString(first))});
    EXPECT_EQ(ExistingDroppedFiles(&data), (std::vector<std::string>{second, first}));

    QMimeData text;
    text.setText(QStringLiteral("a.wav"));
    EXPECT_TRUE(ExistingDroppedFiles(&text).empty());
    EXPECT_TRUE(ExistingDroppedFiles(nullptr).empty());
}

// A drag from outside the program (files from a file manager) has no source widget; it must not reorder rows.
TEST(DroppedFiles, AReorderingListRefusesADragFromElsewhere)
{
    QListWidget list;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))});
    QDragMoveEvent move(QPoint(1, 1), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    move.accept();
    EXPECT_FALSE(AcceptOwnDrag(&move, &list));
    EXPECT_FALSE(move.isAccepted());
    QDragEnterEvent enter(QPoint(1, 1), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.accept();
    EXPECT_FALSE(AcceptOwnDrag(&enter, &list));
    EXPECT_FALSE(enter.isAccepted());
}
