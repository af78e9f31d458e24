/*
 * Builds a page that joins the listed files into a single job. A click on a method button writes
 * that mode's text to the settings store, and a follower on the same key calls refresh(), which
 * checks the matching button and shows the row and note that apply. The file list drives the
 * action button's count and enabled state, and pressing it runs enqueue(), which reads the store
 * and the list afresh.
 */
#include "Views/screens/video/MergeView.h"

#include "Engine/jobs/MergeJob.h"
#include "Engine/core/SettingsStore.h"
#include "Views/toolkit/AddToQueueButton.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/Enqueue.h"
#include "Views/toolkit/FileListBox.h"
#include "Views/toolkit/SectionNote.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/theme/Studio.h"

#include <QCheckBox>
#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

using MergeJob::Mode;

MergeView::MergeView(JobQueue& queue, SettingsStore& settings, QWidget* parent)
    : ToolPage(Tool::merge, tr("Join several clips into one file, in the order listed. Drag rows to reorder."), settings,
               parent)
    , m_queue(queue)
    , m_settings(settings)
{
    m_files = new FileListBox(true, false, this);
    addWidget(m_files);

    auto* panel = new ControlPanel(tr("Join options"), this);
    auto* methods = new QWidget(panel);
    methods->setAccessibleName(tr("Method"));
    auto* column = new QVBoxLayout(methods);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* group = new QButtonGroup(methods);
    for (Mode m : MergeJob::allModes()) {
        auto* radio = new QRadioButton(MergeJob::modeText(m), methods);
        group->addButton(radio);
        column->addWidget(radio);
        m_methods << radio;
        // The clicked signal fires on user action but not on setChecked(), so refresh() can check
        // a button without writing the mode back to the store.
        connect(radio, &QRadioButton::clicked, this,
                [this, text = MergeJob::modeText(m)] { m_settings.setValue(MergeJob::modeKey, text); });
    }
    panel->addRow(tr("Method"), methods);
    // The platform's radio ring is nearly black on the dark panel: draw it in the Studio colours.
    Studio::onAppearanceChange(methods, [methods] {
        // The indicator is 12px plus a 1px border on each side, 14px in all, so a radius of 7px
        // makes it a circle. The checked dot is white up to 0.38 of the gradient and accent from
        // 0.48, with the gap between as a soft edge. HexArgb keeps the alpha of theme colours.
        const QString sheet = QStringLiteral(
            "QRadioButton { spacing: 7px; }"
            "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 7px; border: 1px solid %1;"
            " background: %2; }"
            "QRadioButton::indicator:hover { border-color: %3; }"
            "QRadioButton::indicator:checked { border-color: %3; background: qradialgradient(cx:0.5, cy:0.5, radius:0.5,"
            " fx:0.5, fy:0.5, stop:0 white, stop:0.38 white, stop:0.48 %3, stop:1 %3); }");
        methods->setStyleSheet(sheet.arg(Studio::muted().name(QColor::HexArgb), Studio::inset().name(QColor::HexArgb),
                                         Studio::accent().name(QColor::HexArgb)));
    });

    m_hardware = panel->addRow(tr("Hardware encoding (VAAPI)"),
        SettingBinding::makeHardwareSwitch(panel, settings, tr("Hardware encoding (VAAPI)")));
    m_reencodeNote = SectionNote::make(
        tr("Clips are scaled and padded to the first clip's size at 30 fps. Clips without sound get silence."), panel);
    panel->addWidget(m_reencodeNote);
    m_fastNote = SectionNote::make(
        tr("Joins without re-encoding. Every file must share the same codec, resolution and frame rate."), panel);
    panel->addWidget(m_fastNote);
    addWidget(panel);

    m_action = new AddToQueueButton(tr("Merge"), this);
    addWidget(m_action);
    connect(m_action, &AddToQueueButton::triggered, this, &MergeView::enqueue);
    connect(m_files, &FileListBox::filesChanged, this, [this] {
        // A single file is counted on the button but leaves it disabled, since a join needs two.
        const int count = int(m_files->files().size());
        m_action->setCount(count);
        m_action->setActionEnabled(count >= 2);
    });
    // The handler above runs only when the list changes, so the state for the empty list is set
    // here.
    m_action->setActionEnabled(false);
    // refresh() uses the hardware row and both notes, so this stays after their creation.
    SettingBinding::follow(this, settings, MergeJob::modeKey, [this] { refresh(); });
}

void MergeView::refresh()
{
    const Mode mode = MergeJob::Settings::read(m_settings).mode;
    // The buttons form an exclusive group, where Qt ignores unchecking the checked button.
    // Checking the match is what clears the old one, so the loop works in any order. The
    // comparison relies on the button texts being exactly modeText().
    for (QRadioButton* radio : m_methods)
        radio->setChecked(radio->text() == MergeJob::modeText(mode));
    m_hardware->setVisible(mode == Mode::reencode);
    m_reencodeNote->setVisible(mode == Mode::reencode);
    m_fastNote->setVisible(mode == Mode::fast);
}

void MergeView::enqueue()
{
    const QStringList files = m_files->files();
    // Repeats the button's minimum, so the rule holds however this is reached.
    if (files.size() < 2)
        return;
    // A null job is dropped here and nothing is submitted.
    if (const JobPtr job = MergeJob::job(MergeJob::Settings::read(m_settings), files))
        Enqueue::submit(m_queue, {job}, m_files);
}
