#include "TestSupport.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QFile>
#include <QImage>
#include <QListWidget>
#include <gtest/gtest.h>

namespace {
// Pixels of the accent-coloured symbol at the head of `row`, as a shape mask.
QImage rowSymbolShape(QListWidget* list, int row)
{
    const QRect r = list->visualRect(list->model()->index(row, 0));
    const QImage shot = list->viewport()->grab(QRect(r.left() + 14, r.center().y() - 7, 14, 14)).toImage();
    const QColor accent = Studio::accent();
    QImage mask(shot.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const int d = std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue());
            mask.setPixel(x, y, d < 150 ? 255 : 0);
        }
    }
    return mask;
}

int mismatches(const QImage& mask, const QString& symbol)
{
    const QImage drawn = ToolIcons::pixmap(symbol, 14, Qt::black, 1.0).toImage();
    int n = 0;
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x)
            n += (qGray(mask.pixel(x, y)) > 0) != (qAlpha(drawn.pixel(x, y)) > 110);
    }
    return n;
}
} // namespace

// Every row of a box shows one symbol for the box's mode, whatever the file holds: a
// photo in an images-only box, a document otherwise; never a film strip for a picture.
TEST(FileListBox, RowSymbolFollowsTheBoxNotTheFileKind)
{
    EXPECT_EQ(FileListBox::rowSymbol(false), "doc");
    EXPECT_EQ(FileListBox::rowSymbol(true), "photo");
    // Bundled, so it draws the same on a desktop without an icon theme.
    EXPECT_FALSE(ToolIcons::resourcePath("doc").isEmpty());

    const QString dir = TestSupport::freshDir("rowsymbol");
    QStringList files;
    for (const char* name : {"still.jpg", "frame.png", "clip.mov", "song.wav"})
        files << TestSupport::writeFile(dir + "/" + name, "x");
    struct Case {
        bool imagesOnly;
        QString symbol;
        QString other;
    };
    for (const Case& c : {Case{false, "doc", "film"}, Case{true, "photo", "doc"}}) {
        FileListBox box(true, c.imagesOnly);
        box.resize(520, 300);
        box.add(files);
        box.show();
        auto* list = box.findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), c.imagesOnly ? 2 : 4);
        for (int row = 0; row < list->count(); ++row) {
            const QImage shape = rowSymbolShape(list, row);
            const int own = mismatches(shape, c.symbol);
            EXPECT_LT(own * 3, mismatches(shape, c.other)) << box.files().at(row).toStdString();
            EXPECT_LT(own, 30) << box.files().at(row).toStdString();
        }
    }
}
