/*
 * Shows why the screen can't be captured and lets the user ask again. The text is worked out from
 * the current capture backend, not stored with the reason, so it is rebuilt on construction, on
 * each show and after each answer. A press of the button starts an asynchronous permission
 * request, whose result goes to the owner's callback; hiding the note is left to that owner.
 */
#include "Views/screens/capture/ScreenPermissionNote.h"

#include "Engine/capture/CaptureBackend.h"
#include "Engine/capture/ScreenCapture.h"
#include "Views/theme/FrameworkSymbols.h"
#include "Views/theme/Studio.h"
#include "Views/theme/ToolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {
QString explanationText()
{
    CaptureBackend& backend = CaptureBackend::current();
    // Wayland gets its own advice and returns early; the backend's reason is added only to the X11
    // text below.
    if (backend.system() == CaptureBackend::System::wayland)
        return QStringLiteral("Tarvel captures a Wayland desktop through the desktop's screen-sharing service "
                              "(xdg-desktop-portal, with the portal of your desktop: -gnome, -kde or -wlr), which "
                              "isn't answering. Install or start it, then check again.");
    QString text = QStringLiteral("Tarvel records and captures the screen of an X11 desktop session.");
    const QString reason = CaptureBackend::current().unavailableReason();
    // An empty reason adds nothing, so no double space appears before the closing advice.
    if (!reason.isEmpty())
        text += ' ' + reason;
    return text + QStringLiteral(" Start Tarvel from an X11 session (or with DISPLAY set), then check again.");
}
} // namespace

ScreenPermissionNote::ScreenPermissionNote(std::function<void(bool)> onRequest, QWidget* parent)
    : StudioPanel(parent)
    , m_onRequest(std::move(onRequest))
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
    , m_check(new QPushButton(QStringLiteral("Check Again"), this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("Screen recording permission needed"), this);
    QFont f = title->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    column->addWidget(title);
    m_text->setWordWrap(true);
    Studio::keepTextColour(m_text, &Studio::muted);
    column->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_check);
    buttons->addStretch(1);
    column->addLayout(buttons);
    row->addLayout(column, 1);
    m_text->setText(explanationText());
    // The pixmap has the accent colour and the pixel ratio baked in, so it must be rendered again
    // when the appearance changes.
    Studio::onAppearanceChange(this, [this] {
        m_icon->setPixmap(ToolIcons::pixmap(FrameworkSymbols::pick(QStringLiteral("lock.shield"),
                                                                   QStringLiteral("exclamationmark.triangle.fill")),
                                            22, Studio::accent(), devicePixelRatioF()));
    });
    // The answer comes on a later turn of the event loop (on Wayland after the desktop's
    // prompt), once per press.
    connect(m_check, &QPushButton::clicked, this, [this] {
        // Disabled until the answer arrives, so a second request can't be started from here
        // meanwhile.
        m_check->setEnabled(false);
        // The page may be destroyed before the answer comes. QPointer then turns null and the
        // callback returns without touching the deleted note.
        ScreenCapture::requestPermission([self = QPointer<ScreenPermissionNote>(this)](bool ok) {
            if (!self)
                return;
            self->m_check->setEnabled(true);
            // Updated before the owner is told, because a refusal may now have a different reason.
            // An empty callback is allowed and skipped.
            self->m_text->setText(explanationText());
            if (self->m_onRequest)
                self->m_onRequest(ok);
        });
    });
}

QString ScreenPermissionNote::explanation() const
{
    return m_text->text();
}

void ScreenPermissionNote::showEvent(QShowEvent* event)
{
    StudioPanel::showEvent(event);
    // The backend's state may have changed while the note was hidden.
    m_text->setText(explanationText());
}
