/*
 * Keeps a trimmer in step with the first file of a list and holds the selection it reports. A
 * change of the list runs sync(), which drops, keeps, creates or reloads the trimmer. Changes are
 * announced through changed(), after which listeners should ask isReady() or hasSection() again,
 * since loading finishes later than the list changes.
 */
#include "Views/toolkit/SectionSource.h"

#include "Views/toolkit/FileListBox.h"

#include <QVBoxLayout>

SectionSource::SectionSource(MediaTrimmer::Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);
    m_files = new FileListBox(false, false, this);
    m_layout->addWidget(m_files);
    connect(m_files, &FileListBox::filesChanged, this, &SectionSource::sync);
}

QString SectionSource::file() const
{
    // value(0) gives an empty string for an empty list, which the other methods take as "no file".
    return m_files->files().value(0);
}

int SectionSource::fileCount() const
{
    return int(m_files->files().size());
}

void SectionSource::setStart(double seconds)
{
    m_start = seconds;
    if (m_trimmer)
        m_trimmer->setSelection(m_start, m_end);
    emit changed();
}

// Remembered as well as passed on, because sync() hands it to a trimmer created later.
void SectionSource::setMaxLength(std::optional<double> seconds)
{
    m_maxLength = seconds;
    if (m_trimmer)
        m_trimmer->setMaxLength(seconds);
}

void SectionSource::setTrimmerShown(bool shown)
{
    if (m_trimmerShown == shown)
        return;
    m_trimmerShown = shown;
    sync();
}

bool SectionSource::isReady() const
{
    // Both the finished load and the trimmer's current file must match the list, so a result for
    // the previous file doesn't count.
    return m_trimmer && !file().isEmpty() && m_loadedFile == file() && m_trimmer->file() == file()
        && !m_trimmer->isLoading();
}

bool SectionSource::hasSection() const
{
    if (!isReady())
        return false;
    return m_mode != MediaTrimmer::Mode::range || m_end > m_start;
}

void SectionSource::dropTrimmer()
{
    if (!m_trimmer)
        return;
    // Deletion is deferred, so signals are cut first; a late one could otherwise write a selection
    // into this object.
    m_trimmer->disconnect(this);
    m_trimmer->hide();
    m_trimmer->deleteLater();
    m_trimmer = nullptr;
    m_loadedFile.clear();
}

void SectionSource::sync()
{
    const QString first = file();
    if (first.isEmpty() || !m_trimmerShown) {
        dropTrimmer();
        if (m_mode == MediaTrimmer::Mode::range)
            m_start = m_end = 0;
        emit changed();
        return;
    }
    // Adding a second file behind the first ends here, and the selection made so far is kept.
    if (m_trimmer && m_trimmer->file() == first) {
        emit changed();
        return;
    }
    // A new file: its range is unknown until the trimmer has read it.
    m_loadedFile.clear();
    // In the other mode m_start survives, so the chosen moment carries over to the next file.
    if (m_mode == MediaTrimmer::Mode::range)
        m_start = m_end = 0;
    if (!m_trimmer) {
        m_trimmer = new MediaTrimmer(m_mode, this);
        m_trimmer->setPreviewHeight(235);
        m_trimmer->setMaxLength(m_maxLength);
        m_layout->addWidget(m_trimmer);
        connect(m_trimmer, &MediaTrimmer::selectionChanged, this, [this](double start, double end) {
            m_start = start;
            if (m_mode == MediaTrimmer::Mode::range)
                m_end = end;
            emit changed();
        });
        connect(m_trimmer, &MediaTrimmer::loadingChanged, this, [this](bool) { emit changed(); });
        MediaTrimmer* trimmer = m_trimmer;
        // Only now is the file marked as loaded, which is what lets isReady() become true.
        connect(m_trimmer, &MediaTrimmer::loaded, this, [this, trimmer] {
            if (m_trimmer == trimmer)
                m_loadedFile = trimmer->file();
            emit changed();
        });
    }
    m_trimmer->setSelection(m_start, m_end);
    m_trimmer->load(first);
    emit changed();
}
