/*
 * Builds the settings page: output folder and hardware switch, the FFmpeg tools in use with
 * optional custom paths, and a licence note. Controls write to the settings store and do not
 * update the labels themselves; callbacks following the store's keys do that through
 * refreshOutput() and refreshInUse(). A change made elsewhere in the program therefore takes the
 * same route as one made here. The two tools share one layout and one fill routine, each with its
 * own InUse slot of label pointers.
 */
#include "Views/screens/utilities/SettingsView.h"
#include "Engine/core/GlobalKeys.h"

#include "BuildInfo.h"
#include "Engine/core/AppSettings.h"
#include "Engine/core/SettingsStore.h"
#include "Engine/process/Tools.h"
#include "Views/toolkit/ControlPanel.h"
#include "Views/toolkit/ControlRow.h"
#include "Views/toolkit/ElidedLabel.h"
#include "Views/shell/LegalButton.h"
#include "Views/shell/LegalView.h"
#include "Views/toolkit/SettingBinding.h"
#include "Views/theme/Studio.h"
#include "Views/toolkit/ToolPage.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kOutput = GlobalKeys::outputDirectory;
const QString kFFmpeg = GlobalKeys::ffmpegPath;
const QString kFFprobe = GlobalKeys::ffprobePath;

// Makes a small wrapped label in the muted colour. The colour is handed over as a function rather
// than a value, so it can be asked for again when the theme changes.
QLabel* note(const QString& text, QWidget* parent, int pixelSize)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    Studio::keepTextColour(label, &Studio::muted);
    return label;
}

// "GPL" or "LGPL" from the build's licence tag.
QString shortLicence()
{
    const QString tag = QString::fromUtf8(BuildInfo::ffmpegLicense);
    // Takes the text before the first space, so a tag such as "GPL v3" gives "GPL". A tag without
    // a space comes back whole.
    return tag.section(QLatin1Char(' '), 0, 0);
}
} // namespace

QString SettingsView::builtInText()
{
    return QStringLiteral("Built in (%1)").arg(shortLicence());
}

SettingsView::SettingsView(SettingsStore& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new ToolPage(Tool::settings, QStringLiteral("Choose where your files go and which FFmpeg Tarvel uses."),
        settings, this);
    outer->addWidget(m_page);

    // Output
    auto* output = new ControlPanel(QStringLiteral("Output"), m_page);
    auto* folder = new QWidget(output);
    auto* frow = new QHBoxLayout(folder);
    frow->setContentsMargins(0, 0, 0, 0);
    frow->setSpacing(8);
    folder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Starts empty and is filled by refreshOutput(). Eliding the middle keeps both the start of
    // the path and the folder's own name readable.
    m_outputLabel = new ElidedLabel(QString(), Qt::ElideMiddle, folder);
    m_outputLabel->setObjectName(QStringLiteral("outputFolder"));
    m_outputLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Studio::keepTextColour(m_outputLabel, &Studio::muted);
    frow->addWidget(m_outputLabel, 1);
    m_choose = new QPushButton(QStringLiteral("Choose…"), folder);
    connect(m_choose, &QPushButton::clicked, this, &SettingsView::chooseFolder);
    frow->addWidget(m_choose);
    m_reset = new QPushButton(QStringLiteral("Reset"), folder);
    // Keeps the key with an empty value: empty means the default folder.
    connect(m_reset, &QPushButton::clicked, this, [this] { m_settings.setValue(kOutput, QString()); });
    frow->addWidget(m_reset);
    output->addRow(QStringLiteral("Output folder"), folder);

    m_hardware = SettingBinding::makeHardwareSwitch(output, settings, QStringLiteral("Use hardware encoding by default"));
    output->addRow(QStringLiteral("Use hardware encoding by default"), m_hardware);
    m_page->addWidget(output);

    // FFmpeg
    auto* ffmpeg = new ControlPanel(QStringLiteral("FFmpeg"), m_page);
    // makeInUse() stores its labels in the slot passed here, so both slots must be filled before
    // refreshInUse() can run.
    ffmpeg->addRow(QStringLiteral("ffmpeg in use"), makeInUse(m_ffmpegInUse));
    ffmpeg->addRow(QStringLiteral("ffprobe in use"), makeInUse(m_ffprobeInUse));
    m_ffmpegField = new QLineEdit(ffmpeg);
    m_ffmpegField->setPlaceholderText(QStringLiteral("Automatic"));
    m_ffmpegField->setMinimumWidth(260);
    // The fallback is an empty string, which leaves the field blank and lets the "Automatic"
    // placeholder show.
    SettingBinding::bindLineEdit(m_ffmpegField, settings, kFFmpeg, QString());
    ffmpeg->addRow(QStringLiteral("Custom ffmpeg path"), m_ffmpegField);
    m_ffprobeField = new QLineEdit(ffmpeg);
    m_ffprobeField->setPlaceholderText(QStringLiteral("Automatic"));
    m_ffprobeField->setMinimumWidth(260);
    SettingBinding::bindLineEdit(m_ffprobeField, settings, kFFprobe, QString());
    ffmpeg->addRow(QStringLiteral("Custom ffprobe path"), m_ffprobeField);
    ffmpeg->addWidget(note(QStringLiteral("Leave these blank to use Tarvel's built-in FFmpeg (%1). Only set a path if you "
                                          "know you need a different FFmpeg.")
                               .arg(shortLicence()),
        ffmpeg, 11));
    m_page->addWidget(ffmpeg);

    // About
    auto* about = new ControlPanel(QStringLiteral("About"), m_page);
    auto* aboutRow = new QWidget(about);
    auto* arow = new QHBoxLayout(aboutRow);
    arow->setContentsMargins(0, 0, 0, 0);
    arow->setSpacing(12);
    auto* licence = note(QStringLiteral("Tarvel uses FFmpeg under %1. Its source code and licence details are in "
                                        "Legal & Credits.")
                             .arg(LegalView::licenceName(QString::fromUtf8(BuildInfo::ffmpegLicense))),
        aboutRow, 12);
    licence->setObjectName(QStringLiteral("licenceNote"));
    arow->addWidget(licence, 1);
    arow->addWidget(new LegalButton(QStringLiteral("Legal & Credits…"), aboutRow), 0, Qt::AlignVCenter);
    about->addWidget(aboutRow);
    m_page->addWidget(about);

    // Reset and setOutputPath() merely write the key; this callback carries the new value to the
    // label.
    SettingBinding::follow(this, settings, kOutput, [this] { refreshOutput(); });
    // One callback serves both keys, as refreshInUse() looks up both tools anyway.
    SettingBinding::follow(this, settings, QStringList{kFFmpeg, kFFprobe}, [this] { refreshInUse(); });
    // The path labels get their colour by hand, muted or error depending on the lookup, so a theme
    // change has to work it out again.
    Studio::onAppearanceChange(this, [this] { refreshInUse(); });
}

// Builds a path label above a smaller source label and records both in the slot. The box owns the
// labels and the slot only points at them, so it is valid as long as the box lives. The box has no
// parent yet; the caller has to place it.
QWidget* SettingsView::makeInUse(InUse& slot)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    slot.path = new ElidedLabel(QString(), Qt::ElideMiddle, box);
    slot.path->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    slot.source = new QLabel(box);
    slot.source->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = slot.source->font();
    f.setPixelSize(11);
    slot.source->setFont(f);
    Studio::keepTextColour(slot.source, &Studio::muted);
    column->addWidget(slot.path);
    column->addWidget(slot.source);
    box->setMinimumWidth(200);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return box;
}

void SettingsView::refreshOutput()
{
    // Shows the folder in effect, while the line below tests the raw stored value. With nothing
    // stored, the label still names a folder but Reset is hidden, as there is nothing to undo.
    m_outputLabel->setFullText(AppSettings::outputDirectory());
    m_reset->setVisible(!m_settings.stringValue(kOutput).isEmpty());
}

// Looks up both tools afresh and shows where each was found, or that it wasn't.
void SettingsView::refreshInUse()
{
    auto fill = [](InUse& slot, const QString& name) {
        const auto located = Tools::locate(name);
        QPalette p = slot.path->palette();
        if (located) {
            slot.path->setFullText(located->url);
            p.setColor(QPalette::WindowText, Studio::muted());
            // Any source other than a custom path is described as built in.
            slot.source->setText(located->source == Tools::Source::custom ? QStringLiteral("Custom path (Settings)")
                                                                          : builtInText());
            slot.source->show();
        } else {
            slot.path->setFullText(QStringLiteral("Not found"));
            p.setColor(QPalette::WindowText, Studio::error());
            // Cleared as well as hidden, because inUseSourceText() reads the label's text whether
            // or not it is showing.
            slot.source->clear();
            slot.source->hide();
        }
        slot.path->setPalette(p);
    };
    fill(m_ffmpegInUse, QStringLiteral("ffmpeg"));
    fill(m_ffprobeInUse, QStringLiteral("ffprobe"));
}

void SettingsView::chooseFolder()
{
    const QString path = QFileDialog::getExistingDirectory(window(), QString(), QString(), QFileDialog::ShowDirsOnly);
    // Cancelling the dialog returns an empty path. Storing that would act like Reset and lose the
    // chosen folder.
    if (!path.isEmpty())
        setOutputPath(path);
}

// Writes the path as given, without checking it. An empty one has the same effect as Reset.
void SettingsView::setOutputPath(const QString& path)
{
    m_settings.setValue(kOutput, path);
}

// Returns the whole path, even where the label shows it shortened, or "Not found". Any name but
// "ffprobe" is answered with the ffmpeg slot.
QString SettingsView::inUseText(const QString& name) const
{
    const InUse& slot = name == QLatin1String("ffprobe") ? m_ffprobeInUse : m_ffmpegInUse;
    return slot.path->fullText();
}

// Empty when the tool wasn't found; names are matched as in inUseText().
QString SettingsView::inUseSourceText(const QString& name) const
{
    const InUse& slot = name == QLatin1String("ffprobe") ? m_ffprobeInUse : m_ffmpegInUse;
    return slot.source->text();
}

// Gives the full folder path, not the elided text on screen.
QString SettingsView::outputFolderText() const
{
    return m_outputLabel->fullText();
}
