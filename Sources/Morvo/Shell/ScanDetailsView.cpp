/*
 * Builds the scan details sheet: a header with a close button, a subtitle naming the scanned
 * folder, three summary figures, fixed explanatory text, an optional scrolled list of scan notes,
 * and a row of buttons. The constructor lays out the fixed parts once. After that, refresh
 * rewrites the figures and swaps the subtitle widget, and rebuildNotes replaces the whole notes
 * block. Both follow AppState's changed signal but act only on scan changes, and the notes are
 * rebuilt only when the snapshot differs from the one they were built from. Close, Done, Return
 * and Enter all call the dismiss callback.
 */
#include "Morvo/Shell/ScanDetailsView.h"

#include "Morvo/Kit/DisplayText.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/Fonts.h"
#include "Morvo/State/AppState.h"
#include "MorvoCore/Platform/Text.h"

#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace morvo {

namespace {

// Formats a count through text::formatInteger, so every figure in the sheet uses the same
// grouping.
QString grouped(std::int64_t n) { return QString::fromStdString(text::formatInteger(n)); }
// Shown in place of a figure that has no value yet or has no meaning in the current state.
const QString kDash = QStringLiteral("—");

// The scan notes' scroll area: `height` high where the screen has room for it, down to a note or
// two where the sheet has to give up height.
class NotesArea : public QScrollArea {
public:
    // Stays at zero height until setHeight is called; rebuildNotes calls it before the area goes
    // into a layout.
    explicit NotesArea(QWidget* parent) : QScrollArea(parent) {}
    void setHeight(int height) {
        height_ = height;
        // The minimum is 60 or the full height, whichever is smaller. A height of 220 may
        // therefore shrink to 60, while a height of 40 stays at exactly 40.
        setMinimumHeight(std::min(height, 60));
        setMaximumHeight(height);
        updateGeometry();
    }
    // The layout asks for exactly the chosen height, not QScrollArea's own preferred height.
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), height_}; }
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), minimumHeight()}; }

private:
    int height_ = 0;
};

// Does nothing for null. Hiding and unparenting take the widget out of view and out of its layout
// at once, and deletion waits until control returns to the event loop.
void dropLater(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

}  // namespace

ScanDetailsView::ScanDetailsView(AppState& state, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), state_(state), dismiss_(std::move(dismiss)) {
    // The notes list's fixed width is derived from this 550 and from the 28 margins below, so all
    // three must change together.
    setFixedWidth(550);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(18);

    auto* header = new QHBoxLayout();
    header->addWidget(
        new TextLabel(QStringLiteral("About this scan"), systemFont(23, QFont::Medium), Theme::text, this));
    header->addStretch();
    auto* close = new KitButton(std::make_shared<QuietButtonStyle>(), this);
    close->addSymbol(QStringLiteral("xmark"));
    close->setAccessibleName(QStringLiteral("Close"));
    // Close and Done do the same thing: the sheet never closes itself and relies on the caller's
    // dismiss callback.
    connect(close, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    header->addWidget(close);
    stack->addLayout(header);

    // Holds the single subtitle widget, which refresh replaces instead of editing, because the
    // subtitle is sometimes a path view and sometimes a plain label.
    subtitleHolder_ = new QVBoxLayout();
    subtitleHolder_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(subtitleHolder_);

    auto* summary = new QHBoxLayout();
    summary->setContentsMargins(0, 8, 0, 8);
    summary->setSpacing(30);
    // Each call adds a captioned column and returns the empty value label, which refresh fills in.
    auto addSummary = [&](const QString& caption) {
        auto* column = new QVBoxLayout();
        column->setSpacing(6);
        column->addWidget(new SectionEyebrow(caption, this));
        auto* value = new TextLabel(QString(), systemFont(20, QFont::Medium, FontDesign::rounded), Theme::text, this);
        column->addWidget(value);
        summary->addLayout(column);
        return value;
    };
    files_ = addSummary(QStringLiteral("Files"));
    links_ = addSummary(QStringLiteral("Skipped links"));
    status_ = addSummary(QStringLiteral("Status"));
    summary->addStretch();
    stack->addLayout(summary);

    auto* about = new TextLabel(
        QStringLiteral("Storage scanning reads metadata only and doesn't follow symbolic links or upload results. "
                       "Selected items move to Trash only after your review and confirmation. Logical size can differ "
                       "from allocated disk space, and neither guarantees recoverable space."),
        systemFont(12), Theme::secondary, this);
    about->setWordWrap(true);
    about->setLineSpacing(4);
    stack->addWidget(about);

    // Stays empty when the snapshot has no issues; otherwise rebuildNotes puts exactly one notes
    // block in it.
    notesHolder_ = new QVBoxLayout();
    notesHolder_->setContentsMargins(0, 0, 0, 0);
    notesHolder_->setSpacing(18);
    stack->addLayout(notesHolder_);

    auto* buttons = new QHBoxLayout();
    auto* privacy = new KitButton(std::make_shared<QuietButtonStyle>(), this);
    privacy->addText(QStringLiteral("Full Disk Access settings"));
    connect(privacy, &QAbstractButton::clicked, this, [this] { state_.openPrivacySettings(); });
    buttons->addWidget(privacy);
    buttons->addStretch();
    auto* done = new KitButton(std::make_shared<AccentButtonStyle>(), this);
    done->addText(QStringLiteral("Done"));
    connect(done, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    buttons->addWidget(done);
    stack->addLayout(buttons);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The key only fires while the focus is inside the sheet, so Return in other windows or
        // widgets does not dismiss it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { dismiss_(); });
    }

    auto* footnote = new TextLabel(
        QStringLiteral("You choose whether to grant access. Protected locations may still be unavailable."),
        systemFont(10), Theme::muted, this);
    footnote->setWordWrap(true);
    stack->addWidget(footnote);

    connect(&state_, &AppState::changed, this, [this](StateChanges what) {
        // Navigation, search and other changes leave the sheet alone.
        if (!(what & StateChange::scan)) return;
        refresh();
        // The weak pointer expires or differs once a new snapshot replaces the old one, so the
        // notes are rebuilt once per new scan, not on every progress change.
        if (notesSnapshot_.lock() != state_.snapshot()) rebuildNotes();
    });
    refresh();
    rebuildNotes();
}

QString ScanDetailsView::filesValue() const {
    // While scanning, the live progress count is shown; before the first progress report arrives
    // there is only a dash.
    if (state_.isScanning()) return state_.progress() ? grouped(state_.progress()->fileCount) : kDash;
    if (state_.hasScannedFolder() && state_.snapshot()) return grouped(state_.snapshot()->visitedFileCount);
    return kDash;
}

QString ScanDetailsView::skippedLinksValue() const {
    // The skipped-link count only exists for a finished scan, so a running scan shows a dash even
    // when an older snapshot is at hand.
    if (state_.hasScannedFolder() && !state_.isScanning() && state_.snapshot())
        return grouped(state_.snapshot()->skippedLinkCount);
    return kDash;
}

QString ScanDetailsView::statusValue() const {
    if (state_.isScanning()) return QStringLiteral("Scanning");
    // A scanned folder without a snapshot still reads as Complete; only a snapshot flagged partial
    // reads as Partial.
    if (state_.hasScannedFolder())
        return state_.snapshot() && state_.snapshot()->isPartial ? QStringLiteral("Partial")
                                                                 : QStringLiteral("Complete");
    return QStringLiteral("Not scanned");
}

QString ScanDetailsView::subtitleText() const {
    // A running scan names its target folder before any snapshot exists. After the scan, the
    // snapshot's root identifier is shown.
    if (state_.isScanning() && state_.scanURL()) return displayText(state_.scanURL()->path);
    if (state_.hasScannedFolder() && state_.snapshot()) return displayText(state_.snapshot()->rootID());
    return state_.isScanning() ? QStringLiteral("Preparing scan…")
                               : QStringLiteral("Choose a folder to begin scanning.");
}

void ScanDetailsView::refresh() {
    files_->setText(filesValue());
    links_->setText(skippedLinksValue());
    status_->setText(statusValue());

    std::optional<Url> path;
    // The path's source follows the same order as subtitleText: the running scan's folder first,
    // then the root node of the finished snapshot.
    if (state_.isScanning() && state_.scanURL()) path = *state_.scanURL();
    else if (state_.hasScannedFolder() && state_.snapshot())
        path = state_.snapshot()->nodeWithoutChildren(DiskSnapshot::rootIndex).url;
    const QString text = subtitleText();
    // The text and the kind of widget are stored as properties on the subtitle itself. Repeated
    // progress updates with the same subtitle therefore keep the existing widget instead of
    // recreating it.
    if (subtitle_ && subtitle_->property("subtitle").toString() == text &&
        subtitle_->property("isPath").toBool() == path.has_value())
        return;
    dropLater(subtitle_);
    if (path) {
        subtitle_ = new PathText(*path, this);
    } else {
        subtitle_ = new TextLabel(text, systemFont(12), Theme::secondary, this);
    }
    subtitle_->setProperty("subtitle", text);
    subtitle_->setProperty("isPath", path.has_value());
    subtitleHolder_->addWidget(subtitle_);
}

void ScanDetailsView::rebuildNotes() {
    // Even when no notes are shown, the snapshot is recorded below, so a snapshot without issues
    // is not rebuilt again on the next scan change.
    dropLater(notes_);
    notes_ = nullptr;
    const auto& snapshot = state_.snapshot();
    notesSnapshot_ = snapshot;
    // No snapshot or no issues leaves the notes block out entirely, including its caption.
    if (!snapshot || snapshot->issues.empty()) return;
    notes_ = new QWidget(this);
    auto* layout = new QVBoxLayout(notes_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(new SectionEyebrow(QStringLiteral("Scan notes · %1").arg(snapshot->issues.size()), notes_));

    auto* frame = new ThemedBackground(Theme::panel, 1.0, notes_);
    frame->setCornerRadius(10);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(14, 14, 14, 14);
    auto* scroll = new NotesArea(frame);
    scroll->setObjectName(QString());
    scroll->setFrameShape(QFrame::NoFrame);
    showFocusRing(scroll);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(0, 0, 0, 0);
    entries->setSpacing(14);
    // One entry per issue: its file path above a word-wrapped message, spaced 14 apart.
    for (const ScanIssue& issue : snapshot->issues) {
        auto* entry = new QVBoxLayout();
        entry->setSpacing(5);
        entry->addWidget(new PathText(Url::file(issue.path), list));
        auto* message = new TextLabel(displayText(issue.message), systemFont(11), Theme::secondary, list);
        message->setWordWrap(true);
        entry->addWidget(message);
        entries->addLayout(entry);
    }
    entries->addStretch();
    scroll->setWidget(list);
    list->setAutoFillBackground(false);  // setWidget turns it on
    // The list scrolls within at most 220 (a shorter one takes only what it needs); the box's
    // padding comes on top.
    list->setFixedWidth(550 - 56 - 28);
    // 550 - 56 - 28 = 466: the sheet's width, less its 28 margin on each side, less the frame's 14
    // padding on each side. Fixing the width lets the wrapped messages report their real height.
    list->adjustSize();
    // Example: a list hinting 130 gets an area 130 high with no scroll bar, while a list hinting
    // 500 gets 220 and scrolls.
    scroll->setHeight(std::min(220, list->sizeHint().height()));
    // Maximum vertical policy keeps the frame from growing past its hint when the sheet has spare
    // height.
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    frameLayout->addWidget(scroll);
    layout->addWidget(frame);
    notesHolder_->addWidget(notes_);
}

void ScanDetailsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole sheet is filled with the theme's background, which the theme can change at any
    // time.
    p.fillRect(rect(), Theme::background());
}

}  // namespace morvo
