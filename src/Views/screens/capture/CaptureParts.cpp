/*
 * Provides small widgets and builder functions for the capture pages: a painted dot, a hidden
 * error line, pickers bound to settings, and a list of file rows. The builders return widgets
 * owned by the parent passed in, and the caller fills or shows them later. The file list is
 * rebuilt from scratch on each call, so it keeps no state between calls.
 */
#include "Views/screens/capture/CaptureParts.h"

#include "Engine/core/SettingsStore.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"
#include "Views/toolkit/ElidedLabel.h"
#include "Views/toolkit/FileReveal.h"
#include "Views/toolkit/SegmentedPicker.h"
#include "Views/toolkit/SettingBinding.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace CaptureParts {

Dot::Dot(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(6, 6);
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Studio::recording());
    p.drawEllipse(rect());
}

ErrorLine errorLine(QWidget* parent)
{
    ErrorLine e;
    e.line = new QWidget(parent);
    auto* row = new QHBoxLayout(e.line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    e.icon = new QLabel(e.line);
    e.text = new QLabel(e.line);
    e.text->setWordWrap(true);
    e.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette pal = e.text->palette();
    pal.setColor(QPalette::WindowText, Studio::error());
    e.text->setPalette(pal);
    e.icon->setPixmap(ToolIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, Studio::error()));
    row->addWidget(e.icon, 0, Qt::AlignTop);
    row->addWidget(e.text, 1);
    // Starts hidden because there is no text yet; the caller sets the text and shows the line.
    e.line->hide();
    return e;
}

SegmentedPicker* valuePicker(const QStringList& labels, const QVariantList& values, SettingsStore& settings,
                             const QString& key, const QVariant& fallback, QWidget* parent)
{
    // Labels and values are paired by index. If values is shorter than labels, value(i) gives an
    // invalid QVariant for the rest instead of failing.
    QList<SegmentedPicker::Choice> choices;
    for (qsizetype i = 0; i < labels.size(); ++i)
        choices.append({labels[i], values.value(i)});
    auto* picker = new SegmentedPicker(choices, settings, key, fallback, parent);
    picker->setAccessibleName(labels.join(QStringLiteral(" / ")));
    return picker;
}

QString secondsLabel(int seconds)
{
    return QStringLiteral("%1 seconds").arg(seconds);
}

QComboBox* secondsPicker(SettingsStore& settings, const QString& key, int fallback, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    // The item data, not the text, is what gets stored: "None" is 0 and "5 seconds" is 5.
    combo->addItem(QStringLiteral("None"), 0);
    for (int n : {3, 5, 10})
        combo->addItem(secondsLabel(n), n);
    SettingBinding::bindComboData(combo, settings, key, fallback);
    return combo;
}

void fillFileRows(QVBoxLayout* rows, const QStringList& files, const QString& symbol)
{
    // takeAt(0) hands over the item and shifts the others down, so the loop ends when the layout
    // is empty. The layout item and its widget are separate objects and both have to go. The
    // widget waits for deleteLater, so a refill started from one of its own signals doesn't
    // destroy it in the middle of the call.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The layout must already be installed on a widget; otherwise this is null and the rows would
    // start without a parent.
    QWidget* owner = rows->parentWidget();
    for (const QString& file : files) {
        auto* row = new QWidget(owner);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(ToolIcons::pixmap(symbol, 16, Studio::accent(), row->devicePixelRatioF()));
        auto* name = new ElidedLabel(QFileInfo(file).fileName(), Qt::ElideMiddle, row);
        auto* open = new QPushButton(QStringLiteral("Open"), row);
        auto* show = new QPushButton(QStringLiteral("Show in Folder"), row);
        for (QPushButton* b : {open, show})
            b->setAttribute(Qt::WA_MacSmallSize);
        // The path is captured by value because the loop's reference ends with the iteration. With
        // row as the context, the connection goes away together with the row.
        QObject::connect(open, &QPushButton::clicked, row, [file] { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); });
        QObject::connect(show, &QPushButton::clicked, row, [file] { FileReveal::reveal(file); });
        line->addWidget(icon);
        line->addWidget(name, 1);
        line->addWidget(open);
        line->addWidget(show);
        rows->addWidget(row);
    }
}

} // namespace CaptureParts
