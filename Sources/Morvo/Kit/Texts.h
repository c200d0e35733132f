#pragma once
// Texts and paths of the view kit: selectable text that wraps (paths break after "/" and at
// spaces), PathText, TextLabel with its themed colour and scaling, the hairline rule, and the
// relative path of a node below a root.

#include "Morvo/Kit/TextLines.h"
#include "Morvo/Kit/Theme.h"
#include "MorvoCore/DiskModels.h"

#include <QFont>
#include <QLabel>
#include <QSizePolicy>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvo {

// The location of `node` relative to `root`: the part after the root's path and "/" (after "/" alone
// for the root "/"); the whole path when the node is not below the root (the root itself included).
std::string relativePath(const DiskNode& node, const DiskNode& root);

// Selectable plain text that wraps over as many lines as it needs (at word boundaries, or anywhere
// when a word is longer than the line), optionally cut after `maximumLines` lines with an ellipsis.
// Drag or double-click to select; Ctrl+C copies the selection, exactly as the text has it (line
// breaks are only drawn, never put into the text). No context menu.
class SelectableText : public QWidget {
    Q_OBJECT

public:
    SelectableText(QString text, QFont font, AdaptiveColor color, QWidget* parent = nullptr);
    void setText(QString text);
    QString text() const { return text_; }
    void setForeground(AdaptiveColor color);
    void setLineSpacing(double spacing);
    void setMaximumLines(int lines);  // 0 = no limit
    // Paths: lines break after a "/" and after spaces, inside a name only when that name alone is
    // wider than the line.
    void setPathBreaks(bool pathBreaks);
    void setAlignment(Qt::Alignment alignment);
    QString selectedText() const;
    void selectAll();
    // Lines the text takes at `width` (before the maximum), and the text of each.
    int lineCount(int width) const;
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    double layoutText(QTextLayout& layout, double width, bool limited) const;
    // The shown lines laid out at `width`, kept for the last few widths asked for: a row measured
    // at its width paints without laying its text out again, and so does every later paint, while
    // a size hint asked for at another width between them lays out nothing again.
    const QTextLayout& laidOut(int width) const;
    void forgetLayouts();
    int cursorAt(const QPointF& point) const;
    QString text_;
    QFont font_;
    AdaptiveColor color_;
    double lineSpacing_ = 0;
    int maxLines_ = 0;
    bool pathBreaks_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    int anchor_ = -1;
    int cursor_ = -1;
    // Heights already laid out, by width, for the text as it is: a list's layout asks every row
    // again, at several widths, whenever a row comes or goes.
    mutable std::vector<std::pair<int, int>> heights_;
    struct LaidOut {
        int width = -1;
        double height = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    mutable std::vector<LaidOut> laidOut_;  // the latest last
    // The text's width on one line, measured when first asked for; -1 until then.
    mutable int naturalWidth_ = -1;
};

// A full path, verbatim: selectable monospaced text (system 10) in Theme::secondary, line spacing 3,
// wrapping over as many lines as it needs at the full width, after a "/" or at a space, and inside a
// name only when it alone is wider than the line. Accessible name "Path: " + path. A path longer
// than kShownAtMost characters (past PATH_MAX: only a walk from folder to folder makes one) shows
// its first kShownHead characters, " … ", and its last kShownAtMost - kShownHead.
class PathText : public SelectableText {
    Q_OBJECT

public:
    static constexpr qsizetype kShownAtMost = 4096;
    static constexpr qsizetype kShownHead = 1024;

    explicit PathText(const Url& url, QWidget* parent = nullptr);
    void setUrl(const Url& url);
    // The text shown for `path`.
    static QString shownPath(const std::string& path);

private:
    static QString shownOf(const QString& text);
};

// ---------------------------------------------------------------------------------------------
// Helpers for plain texts and rules.

// A label whose font and foreground come from the kit and whose colour follows the theme.
// Plain text only (never rich text: names and paths are shown verbatim).
class TextLabel : public QLabel {
    Q_OBJECT

public:
    TextLabel(const QString& text, const QFont& font, AdaptiveColor color = Theme::text, QWidget* parent = nullptr);
    ~TextLabel() override;
    void setForeground(AdaptiveColor color, double opacity = 1.0);
    AdaptiveColor foreground() const { return color_; }
    // Extra space between wrapped lines in pixels (applies when word wrap is on).
    void setLineSpacing(double spacing);
    // Cut to at most `lines` lines with an ellipsis (0 = no limit).
    void setMaximumLines(int lines);
    // One line that shrinks down to `factor` of its font size to fit its width before it is cut
    // with an ellipsis (1 = never shrinks). For values on cards.
    void setMinimumScaleFactor(double factor);
    // The font scale the text is drawn at in the current width (1 when it fits).
    double shownScale() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyColor();
    int measureHeightForWidth(int width) const;
    AdaptiveColor color_;
    double opacity_ = 1.0;
    double lineSpacing_ = 0;
    int maxLines_ = 0;
    double minimumScale_ = 1.0;
    // What the height for a width was measured from, and the heights measured for it: a layout
    // asks again at every pass, and wrapping the text again is most of what the pass costs.
    struct Measured {
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0, indent = 0;
        Qt::Alignment alignment;
        Qt::TextInteractionFlags interaction;
        bool wordWrap = false;
        double lineSpacing = 0;
        int maxLines = 0;
        QSize minimumSize;  // QLabel's measures are at least as wide and high
        bool operator==(const Measured&) const = default;
    };
    Measured measuredNow() const;
    mutable Measured measured_;
    mutable std::vector<std::pair<int, int>> heights_;  // width, height
    // QLabel's own size hints, with what they were measured from. QLabel forgets them whenever its
    // font or contents change, the same values set again included, and measures the text at
    // several widths for each; a view's labels are asked for them on every pass of its layouts.
    struct Hinted {
        Measured measured;
        int maximumWidth = 0;
        QSizePolicy policy;
        Qt::TextFormat format = Qt::PlainText;
        bool operator==(const Hinted&) const = default;
    };
    void measureLabelHints() const;
    // Labels made alike measure alike: rows of one list carry the same captions, and each new row
    // measured them all again. What one label measured is kept for the others, with everything the
    // measures depend on (see Texts.cpp); a label that shows a picture keeps its own.
    struct Shared;
    std::optional<Shared> sharedKey(const Hinted& hinted) const;
    mutable std::optional<Hinted> hinted_;
    mutable QSize labelHint_, labelMinimumHint_;
    // Plain text is painted as QLabel paints it, from lines laid out once and kept with what they
    // were laid out from: shaping the text is most of what a paint costs, and a label is painted
    // again whenever its view is shown or anything over it changes.
    // Measured the same way, from the same layout: the text is shaped once for its size hints, its
    // heights for every width asked and its paint, where QLabel shaped it again for each.
    struct LaidOut;
    bool laysOutPlainText() const;
    bool paintsLaidOut() const;
    bool measuresLaidOut() const;
    // The size QLabel gives its text at `width` (-1: the width it would choose).
    QSize laidOutSizeForWidth(int width) const;
    TextBlock& laidOutBlock(const QFont& font, int flags) const;
    void paintLaidOut();
    mutable std::unique_ptr<LaidOut> laidOut_;
    // Wrapped text with extra line spacing or a line limit: shaped once for its text and font, and
    // laid out again (not shaped) for each width it is measured at and for its paint.
    struct Spaced;
    Spaced& spacedLayout() const;
    mutable std::unique_ptr<Spaced> spaced_;
};

// A 1-pixel rule in Theme::border (vertical or horizontal).
class Hairline : public QWidget {
    Q_OBJECT

public:
    explicit Hairline(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace morvo
