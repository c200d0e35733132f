// Theme colours, category tints, relativePath and the kit's small views.
#include "Morvo/Kit/Symbols.h"
#include "Morvo/Kit/Theme.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Kit/Windows.h"
#include "Morvo/Platform/Fonts.h"
#include "Support/ShellTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using namespace morvo;

namespace {

// WCAG 2 contrast ratio of two opaque colours: 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

const std::pair<const char*, AdaptiveColor> surfaces[] = {{"background", Theme::background},
                                                          {"sidebar", Theme::sidebar},
                                                          {"panel", Theme::panel},
                                                          {"elevated", Theme::elevated}};

// Body text, and the colours whole lines are written in, read as body text on every surface in
// both appearances (WCAG AA: 4.5). Muted text is the quietest: less contrast than secondary, which
// has less than the text itself.
TEST(Theme, TextReadsOnEverySurfaceInBothAppearances) {
    const std::pair<const char*, AdaptiveColor> inks[] = {{"text", Theme::text},       {"secondary", Theme::secondary},
                                                          {"accent", Theme::accent},   {"mint", Theme::mint},
                                                          {"warning", Theme::warning}, {"blue", Theme::blue}};
    for (AppAppearance appearance : allAppAppearances) {
        const std::string_view look = rawValue(appearance);
        for (const auto& [surfaceName, surface] : surfaces) {
            const QColor under = surface.resolve(appearance);
            for (const auto& [inkName, ink] : inks)
                EXPECT_GE(contrast(ink.resolve(appearance), under), 4.5)
                    << inkName << " on " << surfaceName << ", " << look;
            const double text = contrast(Theme::text.resolve(appearance), under);
            const double secondary = contrast(Theme::secondary.resolve(appearance), under);
            const double muted = contrast(Theme::muted.resolve(appearance), under);
            EXPECT_GT(text, secondary) << surfaceName << ", " << look;
            EXPECT_GT(secondary, muted) << surfaceName << ", " << look;
        }
        EXPECT_GE(contrast(Theme::onAccent.resolve(appearance), Theme::accent.resolve(appearance)), 4.5)
            << "an accent button's label, " << look;
    }
}

// Light is not dark: every colour changes with the appearance, the dark background is dark and
// the light one light, and a colour with no best match takes its light value.
TEST(Theme, LightAndDarkDiffer) {
    const std::pair<const char*, AdaptiveColor> all[] = {{"background", Theme::background},
                                                         {"sidebar", Theme::sidebar},
                                                         {"panel", Theme::panel},
                                                         {"elevated", Theme::elevated},
                                                         {"border", Theme::border},
                                                         {"text", Theme::text},
                                                         {"secondary", Theme::secondary},
                                                         {"muted", Theme::muted},
                                                         {"accent", Theme::accent},
                                                         {"mint", Theme::mint},
                                                         {"warning", Theme::warning},
                                                         {"blue", Theme::blue},
                                                         {"quietButton", Theme::quietButton}};
    for (const auto& [name, color] : all) {
        const QColor dark = color.resolve(AppAppearance::dark), light = color.resolve(AppAppearance::light);
        EXPECT_TRUE(dark.rgb() != light.rgb() || dark.alphaF() != light.alphaF()) << name;
        EXPECT_EQ(color.resolve(std::nullopt), light) << name;
    }
    EXPECT_LT(Theme::background.resolve(AppAppearance::dark).lightnessF(), 0.2);
    EXPECT_GT(Theme::background.resolve(AppAppearance::light).lightnessF(), 0.8);
    EXPECT_GT(Theme::text.resolve(AppAppearance::dark).lightnessF(),
              Theme::text.resolve(AppAppearance::light).lightnessF());
}

// The categories can be told apart by colour in both appearances; documents and archives share
// the blue and the warning colour of the rest of the window.
TEST(Theme, TintsAndLiveSwitching) {
    EXPECT_EQ(tint(FileCategory::documents), Theme::blue);
    EXPECT_EQ(tint(FileCategory::archives), Theme::warning);
    for (AppAppearance appearance : allAppAppearances) {
        for (FileCategory a : allFileCategories) {
            for (FileCategory b : allFileCategories) {
                if (a == b) continue;
                EXPECT_NE(tint(a).resolve(appearance), tint(b).resolve(appearance))
                    << rawValue(a) << " " << rawValue(b);
            }
        }
    }

    Theme& theme = Theme::current();
    theme.setAppearance(AppAppearance::dark);
    QSignalSpy spy(&theme, &Theme::changed);
    EXPECT_EQ(Theme::accent(), Theme::accent.resolve(AppAppearance::dark));
    theme.setAppearance(AppAppearance::light);
    EXPECT_EQ(Theme::accent(), Theme::accent.resolve(AppAppearance::light)) << "resolved at use, not cached";
    EXPECT_NEAR(Theme::accent(0.07).alphaF(), 0.07, 0.002);
    theme.setAppearance(AppAppearance::light);
    EXPECT_EQ(spy.count(), 1) << "no signal without a change";
    TextLabel label("x", systemFont(12), Theme::secondary);
    theme.setAppearance(AppAppearance::dark);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Theme::secondary.resolve(AppAppearance::dark));
}

TEST(RelativePath, StripsTheRootAndItsSeparatorOnly) {
    auto node = [](const std::string& path) {
        DiskNode n;
        n.url = Url::file(path);
        return n;
    };
    struct Case {
        std::string root, path, expected;
    } cases[] = {
        {"/Users/me", "/Users/me/Documents/a.txt", "Documents/a.txt"},
        {"/Users/me", "/Users/me", "/Users/me"},
        {"/Users/me", "/Users/meg/a.txt", "/Users/meg/a.txt"},
        {"/Users/me", "/opt/x", "/opt/x"},
        {"/", "/etc/hosts", "etc/hosts"},
        {"/", "/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(relativePath(node(c.path), node(c.root)), c.expected) << c.path;
}

TEST(ViewKit, SmallViewsShowWhatTheyAreGiven) {
    SectionEyebrow eyebrow("Scan notes · straße");
    EXPECT_EQ(eyebrow.displayedText(), "SCAN NOTES · STRASSE");

    MorvoMark mark(34);
    EXPECT_NEAR(mark.cornerRadius(), 9.86, 1e-9);
    EXPECT_NEAR(mark.symbolSize(), 23.12, 1e-9);

    int runs = 0;
    ActionButton plain("Reveal in Finder", std::nullopt, [&] { ++runs; });
    EXPECT_EQ(plain.systemImage(), "arrow.up.forward.app");
    EXPECT_EQ(plain.toolTip(), "Reveal in Finder");
    EXPECT_EQ(plain.accessibleName(), "Reveal in Finder");
    plain.click();
    EXPECT_EQ(runs, 1);

    EXPECT_TRUE(symbolGlyph("tray").has_value());
    EXPECT_FALSE(symbolGlyph("no.such.symbol").has_value());
    EXPECT_EQ(resolvedSymbolGlyph("no.such.symbol"), fallbackSymbolGlyph());
}

// "app.fill" stands for an application: one filled tile, not a grid of dots (a launcher).
TEST(Symbols, AppFillIsOneFilledTile) {
    loadFonts();
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        drawSymbol(p, QRectF(0, 0, 48, 48), "app.fill", 48, Qt::black);
    }
    // Every pixel of the middle half is covered, and the tile spans most of the box.
    int covered = 0, total = 0, left = 48, right = -1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool ink = qAlpha(image.pixel(x, y)) > 200;
            if (x >= 12 && x < 36 && y >= 12 && y < 36) {
                ++total;
                covered += ink;
            }
            if (ink && y == 24) left = std::min(left, x), right = std::max(right, x);
        }
    EXPECT_EQ(covered, total);
    EXPECT_GE(right - left + 1, 32);
}

// A path breaks after a "/" or at a space; inside a name only when that name alone is wider than
// the line. The lines together are the path, and a copy gives the path exactly.
TEST(ViewKit, PathTextBreaksBetweenNamesAndCopiesThePathExactly) {
    loadFonts();
    const std::string deep = "/home/me/Fixture/Client projects and everything that came with them/Spring campaign "
                             "deliverables 2024/Final exports, renders and the colour-graded masters/"
                             "Holiday edit final (2) colour graded.mov";
    const std::string longName = "/Users/me/" + std::string(120, 'a') + "/file";
    auto accented = [](int count) {
        std::string name;
        for (int i = 0; i < count; ++i) name += "e\u0301";
        return name;
    };
    struct Case {
        std::string path;
        std::vector<QString> whole;  // names that fit a line and so must stay on one
    } cases[] = {
        {deep, {"Fixture", "everything", "graded.mov", "deliverables", "colour-graded"}},
        {"/home/me/Library/Caches/com.example.editor/Cache.db", {"Library", "com.example.editor", "Cache.db"}},
        {longName, {"file"}},
        // Characters that take no room of their own (combining accents) after plain ones, then plain
        // ones again: one line's width per character says little of the next one's.
        {"/home/me/plain/names/first/" + accented(40) + "/" + accented(12) + "/" + accented(45) +
             "/plain/names/again/\u5199\u771f\u3068\u52d5\u753b/x/file.jpg",
         {"plain", "names", "again", "file.jpg"}},
    };
    const QFontMetricsF metrics(monospacedFont(10));
    for (const Case& c : cases) {
        PathText text(Url::file(c.path));
        const QString path = QString::fromStdString(c.path);
        for (int width : {120, 181, 230, 466}) {
            const QStringList lines = text.lines(width);
            EXPECT_EQ(lines.join(QString()), path) << width << ": the lines are the path, nothing added or lost";
            int at = 0;
            for (int i = 0; i + 1 < lines.size(); ++i) {
                const int start = at;
                at += static_cast<int>(lines[i].size());
                const QChar before = path[at - 1];
                if (before == QLatin1Char('/') || before == QLatin1Char(' ')) {
                    // The line takes every name that fits: the next one would not.
                    int next = at;
                    while (next < path.size() && path[next] != QLatin1Char('/') && path[next] != QLatin1Char(' '))
                        ++next;
                    if (next < path.size() && path[next] == QLatin1Char('/')) ++next;  // drawn with its "/"
                    EXPECT_GT(metrics.horizontalAdvance(path.mid(start, next - start)), width)
                        << "line " << i << " ends early at " << width;
                    continue;
                }
                // Mid-name: only where the name (between "/" and spaces) is wider than the line.
                int from = at, to = at;
                while (from > 0 && path[from - 1] != QLatin1Char('/') && path[from - 1] != QLatin1Char(' ')) --from;
                while (to < path.size() && path[to] != QLatin1Char('/') && path[to] != QLatin1Char(' ')) ++to;
                EXPECT_GT(metrics.horizontalAdvance(path.mid(from, to - from)), width)
                    << "broken inside \"" << path.mid(from, to - from).toStdString() << "\" at " << width;
            }
            for (const QString& name : c.whole) {
                if (metrics.horizontalAdvance(name) > width) continue;
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(name); }))
                    << name.toStdString() << " split at " << width;
            }
        }
    }

    PathText text(Url::file(longName));
    EXPECT_EQ(text.accessibleName(), QString::fromStdString("Path: " + longName));
    EXPECT_GT(text.lineCount(200), 2) << "a name wider than the line still wraps";
    EXPECT_GT(text.heightForWidth(200), text.heightForWidth(2000));
    text.resize(200, text.heightForWidth(200));
    text.show();
    text.setFocus();
    text.selectAll();
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), longName);
}

// A path 100,000 folders deep (a walk from folder to folder makes one) is shown by its start and
// its end: laying out and measuring all of it held the window for seconds per item shown. A path
// of PATH_MAX is still shown whole, and the accessible name always holds the whole path.
TEST(ViewKit, PathTextShowsADeepPathByItsEnds) {
    loadFonts();
    std::string deep = "/chain";
    for (int i = 0; i < 100000; ++i) deep += "/d";
    deep += "/last file.dat";
    PathText text(Url::file(deep));
    const QString shown = text.text();
    ASSERT_LE(shown.size(), 4096 + 3);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/chain/d/d/")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/d/d/last file.dat")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(text.accessibleName().size(), static_cast<qsizetype>(deep.size()) + 6);
    EXPECT_EQ(text.lines(300).join(QString()), shown);

    const std::string atLimit = "/" + std::string(4095 - 9, 'x') + "/name.txt";
    ASSERT_EQ(atLimit.size(), 4096u);
    text.setUrl(Url::file(atLimit));
    EXPECT_EQ(text.text(), QString::fromStdString(atLimit));
}

// Eliding a text far longer than any room looks at its ends only, with the same result as
// eliding all of it.
TEST(ViewKit, ElidingALongTextGivesWhatElidingAllOfItGives) {
    loadFonts();
    QString deep = QStringLiteral("/home");
    for (int i = 0; i < 3000; ++i) deep += QStringLiteral("/d") + QString::number(i % 10);
    const QString texts[] = {deep + QStringLiteral("/caf\u00e9.txt"), QString(5000, QLatin1Char('i')),
                             QStringLiteral("\U0001F600").repeated(2000)};
    const QFont font = monospacedFont(10);
    for (const QString& text : texts)
        for (qreal width : {0.0, 61.0, 800.0, 1e6})
            for (auto mode : {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft})
                EXPECT_EQ(elidedText(font, text, mode, width), QFontMetricsF(font).elidedText(text, mode, width))
                    << width << " " << mode;
}

// Heights are kept per width only for the text as it is: each change of what is laid out is
// measured anew.
TEST(ViewKit, SelectableTextMeasuresAgainAfterEveryChange) {
    loadFonts();
    SelectableText text(QStringLiteral("short"), systemFont(12), Theme::text);
    const int oneLine = text.heightForWidth(120);
    EXPECT_EQ(text.heightForWidth(120), oneLine);
    text.setText(QStringLiteral("a longer text that takes several lines at this width"));
    const int wrapped = text.heightForWidth(120);
    EXPECT_GT(wrapped, oneLine);
    text.setLineSpacing(6);
    EXPECT_GT(text.heightForWidth(120), wrapped);
    text.setMaximumLines(1);
    EXPECT_EQ(text.heightForWidth(120), oneLine);
    PathText path(Url::file("/a/b"));
    const int before = path.heightForWidth(60);
    path.setUrl(Url::file("/" + std::string(40, 'x') + "/" + std::string(40, 'y')));
    EXPECT_GT(path.heightForWidth(60), before);
}

// What a text paints follows each change as a freshly made text would paint it, however often it
// was measured and painted before.
TEST(ViewKit, SelectableTextPaintsAsAFreshTextAfterEveryChange) {
    loadFonts();
    using Change = std::function<void(SelectableText&)>;
    const std::vector<std::pair<const char*, Change>> changes{
        {"text", [](SelectableText& t) { t.setText(QStringLiteral("a longer text that takes several lines here")); }},
        {"width", [](SelectableText& t) { t.resize(90, 80); }},
        {"line spacing", [](SelectableText& t) { t.setLineSpacing(6); }},
        {"maximum lines", [](SelectableText& t) { t.setMaximumLines(2); }},
        {"alignment", [](SelectableText& t) { t.setAlignment(Qt::AlignRight); }},
        {"path breaks", [](SelectableText& t) { t.setPathBreaks(true); }},
    };
    SelectableText text(QStringLiteral("short"), systemFont(12), Theme::text);
    text.resize(140, 80);
    std::vector<const Change*> made;
    for (const auto& [what, change] : changes) {
        text.heightForWidth(text.width());
        text.grab();
        change(text);
        made.push_back(&change);
        SelectableText fresh(QStringLiteral("short"), systemFont(12), Theme::text);
        fresh.resize(140, 80);
        for (const Change* each : made) (*each)(fresh);
        EXPECT_EQ(text.heightForWidth(text.width()), fresh.heightForWidth(fresh.width())) << "after the " << what;
        EXPECT_EQ(text.grab().toImage(), fresh.grab().toImage()) << "after the " << what;
    }
}

// A list of texts keeps its Tab stop, so its keys scroll it, and the focus ring goes around it
// while it has the focus.
TEST(ViewKit, TextListShowsItsFocusRing) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit;
    auto* list = new QScrollArea;
    list->setWidget(new QLabel(QStringLiteral("A note")));
    showFocusRing(list);
    layout->addWidget(before);
    layout->addWidget(list);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    QCoreApplication::processEvents();
    const double out = FocusRing::gap + FocusRing::width;
    EXPECT_EQ(FocusRing::geometry(&window), list->geometry().adjusted(-out, -out, out, out));
    QTest::keyClick(list, Qt::Key_Backtab);
    QCoreApplication::processEvents();
    EXPECT_EQ(FocusRing::geometry(&window), before->geometry().adjusted(-out - 4, -out - 3, out + 4, out + 3))
        << "the ring follows the focus (a field's ring keeps clear of its text)";
}

// A content scroll area fits its content only once it can be seen; shown, it ends as a plain
// scroll area built and shown the same way does: when first shown after being built away from the
// window, and when shown again at another width after a style change while it was hidden.
TEST(ViewKit, ContentScrollAreaFitsItsContentAsAPlainOneDoes) {
    qApp->setStyleSheet(applicationStyleSheet(AppAppearance::dark));
    QWidget window;
    window.resize(420, 300);
    auto* columns = new QHBoxLayout(&window);
    auto build = [](QScrollArea* area) {
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        auto* text = new TextLabel(QString(QStringLiteral("A long note that wraps onto several lines. ")).repeated(12),
                                   systemFont(12), Theme::text);
        text->setWordWrap(true);
        rows->addWidget(text);
        for (int i = 0; i < 12; ++i) {
            auto* row = new QWidget;
            row->setFixedHeight(24);
            rows->addWidget(row);
        }
        area->setWidget(content);
        // Built inside a part that is put in place later, as the section views are.
        auto* part = new QWidget;
        (new QVBoxLayout(part))->addWidget(area);
        return part;
    };
    auto* plain = new QScrollArea;
    auto* fitting = new ContentScrollArea;
    columns->addWidget(build(plain));
    columns->addWidget(build(fitting));
    auto expectSame = [&](const char* when) {
        EXPECT_EQ(fitting->widget()->size(), plain->widget()->size()) << when;
        EXPECT_EQ(fitting->verticalScrollBar()->maximum(), plain->verticalScrollBar()->maximum()) << when;
        EXPECT_EQ(fitting->verticalScrollBar()->pageStep(), plain->verticalScrollBar()->pageStep()) << when;
        EXPECT_GT(plain->verticalScrollBar()->maximum(), 0) << when;
    };
    window.show();
    QCoreApplication::processEvents();
    expectSame("first shown");

    plain->hide();
    fitting->hide();
    window.resize(300, 260);
    QCoreApplication::processEvents();
    qApp->setStyleSheet(applicationStyleSheet(AppAppearance::light));
    plain->show();
    fitting->show();
    QCoreApplication::processEvents();
    expectSame("shown again");
    qApp->setStyleSheet(QString());
}

// A button keeps the widths of its texts; its size follows every change of a text or of the font
// it is drawn in, as a button made with the new settings has.
TEST(ViewKit, KitButtonSizeFollowsItsTextsAndFonts) {
    KitButton living;
    living.addSymbol(QStringLiteral("plus")).addText(QStringLiteral("Add"));
    (void)living.sizeHint();
    auto expectAsMade = [&](const QString& text, std::shared_ptr<const ButtonStyle> style, const char* when) {
        KitButton fresh(style);
        fresh.addSymbol(QStringLiteral("plus")).addText(text);
        EXPECT_EQ(living.sizeHint(), fresh.sizeHint()) << when;
    };
    living.setLabelText(QStringLiteral("Add selected to queue"));
    expectAsMade(QStringLiteral("Add selected to queue"), nullptr, "longer text");
    living.setLabelText(QStringLiteral("Add"));
    expectAsMade(QStringLiteral("Add"), nullptr, "text back");
    const auto accent = std::make_shared<AccentButtonStyle>();
    living.setButtonStyle(accent);
    expectAsMade(QStringLiteral("Add"), accent, "another style's font");
    EXPECT_NE(living.sizeHint().width(),
              KitButton().addSymbol(QStringLiteral("plus")).addText(QStringLiteral("Add")).sizeHint().width())
        << "the style's bolder font is wider";
}

// A wrapped label keeps the heights and size hints it measured, and measures again whatever changes
// them: after each change it answers as a label made with the same settings does.
TEST(TextLabelHeights, FollowEveryChangeOfWhatTheyAreMeasuredFrom) {
    struct Settings {
        QString text = QStringLiteral("Allocated size is an estimate.");
        QFont font = systemFont(10);
        double lineSpacing = 3;
        int maxLines = 0;
        int margin = 0;
    };
    auto apply = [](TextLabel& label, const Settings& s) {
        label.setText(s.text);
        label.setFont(s.font);
        label.setLineSpacing(s.lineSpacing);
        label.setMaximumLines(s.maxLines);
        label.setContentsMargins(s.margin, s.margin, s.margin, s.margin);
    };
    const std::vector<std::pair<const char*, std::function<void(Settings&)>>> changes = {
        {"longer text",
         [](Settings& s) { s.text += QStringLiteral(" Shared blocks and snapshots can affect actual disk usage."); }},
        {"larger font", [](Settings& s) { s.font = systemFont(19); }},
        {"line spacing", [](Settings& s) { s.lineSpacing = 9; }},
        {"line limit", [](Settings& s) { s.maxLines = 2; }},
        {"margins", [](Settings& s) { s.margin = 7; }},
        {"shorter text", [](Settings& s) { s.text = QStringLiteral("Short"); }},
    };
    Settings settings;
    TextLabel living(QString(), settings.font);
    living.setWordWrap(true);
    apply(living, settings);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        for (int width : {80, 160}) living.heightForWidth(width);  // measured before the change
        (void)living.sizeHint();
        (void)living.minimumSizeHint();
        change(settings);
        apply(living, settings);
        TextLabel fresh(QString(), settings.font);
        fresh.setWordWrap(true);
        apply(fresh, settings);
        for (int width : {80, 160}) EXPECT_EQ(living.heightForWidth(width), fresh.heightForWidth(width)) << width;
        EXPECT_EQ(living.sizeHint(), fresh.sizeHint());
        EXPECT_EQ(living.minimumSizeHint(), fresh.minimumSizeHint());
    }
}

// Labels made alike share what they measured; a label that differs from another in anything its
// measures depend on answers as QLabel does for its own settings, measured after the other.
TEST(TextLabelHeights, LabelsShareMeasuresOnlyWithLabelsMeasuringAlike) {
    loadFonts();
    using Setting = std::function<void(QLabel&)>;
    QWidget buddy;
    const std::vector<std::pair<const char*, Setting>> settings{
        {"alike", [](QLabel&) {}},
        {"framed", [](QLabel& l) { l.setFrameStyle(QFrame::Box | QFrame::Plain); }},
        {"with a buddy", [&buddy](QLabel& l) { l.setBuddy(&buddy); }},
        {"narrower at most", [](QLabel& l) { l.setMaximumWidth(70); }},
        {"indented", [](QLabel& l) { l.setIndent(11); }},
        {"margins", [](QLabel& l) { l.setContentsMargins(4, 1, 9, 2); }},
        {"right to left", [](QLabel& l) { l.setLayoutDirection(Qt::RightToLeft); }},
        {"rich text", [](QLabel& l) { l.setTextFormat(Qt::RichText); }},
        {"not wrapped", [](QLabel& l) { l.setWordWrap(false); }},
        {"selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
        {"bolder", [](QLabel& l) { l.setFont(systemFont(10, QFont::Bold)); }},
    };
    const QString text = QStringLiteral("&Moving to Trash does <b>not</b> recover space at once.");
    auto make = [&](QLabel& label, const Setting& setting) {
        label.setTextFormat(Qt::PlainText);
        label.setText(text);
        label.setFont(systemFont(10));
        label.setWordWrap(true);
        setting(label);
    };
    for (const auto& [name, setting] : settings) {
        SCOPED_TRACE(name);
        TextLabel first(QString(), systemFont(10));
        make(first, settings.front().second);
        for (int width : {80, 160}) (void)first.heightForWidth(width);
        (void)first.sizeHint();
        (void)first.minimumSizeHint();
        TextLabel second(QString(), systemFont(10));
        make(second, setting);
        QLabel plain;
        make(plain, setting);
        for (int width : {80, 160}) EXPECT_EQ(second.heightForWidth(width), plain.heightForWidth(width)) << width;
        EXPECT_EQ(second.sizeHint(), plain.sizeHint());
        EXPECT_EQ(second.minimumSizeHint(), plain.minimumSizeHint());
    }
}

// A label measures its plain text from one layout exactly as QLabel measures it: its size hints
// and its heights at widths from nothing to more than it needs, for short, long, broken and
// foreign texts, wrapped or not, in each alignment, with margins, a narrowest and a widest width.
TEST(TextLabelHeights, MeasureAsQLabelMeasures) {
    loadFonts();
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(applicationStyleSheet(AppAppearance::light));
    const std::vector<QString> texts{
        QStringLiteral("Caches"),
        QStringLiteral("Application Support and Containers"),
        QStringLiteral("Moving to Trash does not immediately recover disk space. Shared blocks and snapshots can "
                       "affect actual disk usage."),
        QStringLiteral("First line\nsecond line, which is longer"),
        QStringLiteral("Größe 1,2 GB — 写真 ✓"),
        QStringLiteral(" 12.4 GB "),
        QStringLiteral("Supercalifragilisticexpialidocious word")};
    const std::vector<QFont> fonts{systemFont(13), systemFont(10, QFont::Bold), monospacedFont(11)};
    const std::vector<Qt::Alignment> alignments{Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignTop,
                                                Qt::AlignCenter, Qt::AlignLeft | Qt::AlignBottom};
    using Setting = std::function<void(QLabel&)>;
    const std::vector<Setting> settings{
        [](QLabel&) {},
        [](QLabel& l) {
            l.setContentsMargins(3, 1, 7, 2);
            l.setMargin(2);
        },
        [](QLabel& l) { l.setMaximumWidth(140); },
        [](QLabel& l) { l.setMinimumWidth(50); },
    };
    int differing = 0;
    for (const QString& text : texts)
        for (const QFont& font : fonts)
            for (const bool wrap : {false, true})
                for (const Qt::Alignment alignment : alignments)
                    for (std::size_t s = 0; s < settings.size(); ++s) {
                        auto make = [&](QLabel& label) {
                            label.setTextFormat(Qt::PlainText);
                            label.setText(text);
                            label.setFont(font);
                            label.setWordWrap(wrap);
                            label.setAlignment(alignment);
                            settings[s](label);
                        };
                        TextLabel measured(QString(), font);
                        make(measured);
                        QLabel plain;
                        make(plain);
                        bool same = measured.sizeHint() == plain.sizeHint() &&
                                    measured.minimumSizeHint() == plain.minimumSizeHint();
                        for (int width : {0, 1, 13, 37, 80, 161, 400, 2000})
                            same = same && measured.heightForWidth(width) == plain.heightForWidth(width);
                        if (!same && ++differing <= 10)
                            ADD_FAILURE()
                                << text.toStdString() << ", " << font.pixelSize() << " px" << (wrap ? ", wrapped" : "")
                                << ", alignment " << alignment.toInt() << ", setting " << s;
                    }
    EXPECT_EQ(differing, 0);
    qApp->setStyleSheet(sheet);
}

// A label keeps its plain text laid out between paints; what it paints is what QLabel paints for
// the same text, font, colours, alignment, wrapping, margins and size, after each change in turn
// (under the application's style sheet, as in the window).
TEST(TextLabelPainting, PaintsAsQLabelDoesAfterEveryChange) {
    loadFonts();
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(applicationStyleSheet(AppAppearance::dark));
    using Change = std::function<void(QLabel&)>;
    const std::vector<std::pair<const char*, Change>> changes{
        {"one line", [](QLabel&) {}},
        {"right", [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
        {"centred", [](QLabel& l) { l.setAlignment(Qt::AlignCenter); }},
        {"top", [](QLabel& l) { l.setAlignment(Qt::AlignLeft | Qt::AlignTop); }},
        {"bottom", [](QLabel& l) { l.setAlignment(Qt::AlignHCenter | Qt::AlignBottom); }},
        {"longer than its width", [](QLabel& l) { l.setText(QStringLiteral("Application Support and Containers")); }},
        {"wrapped", [](QLabel& l) { l.setWordWrap(true); }},
        {"narrower", [](QLabel& l) { l.resize(57, 44); }},
        {"too low for its lines", [](QLabel& l) { l.resize(57, 21); }},
        {"bold", [](QLabel& l) { l.setFont(systemFont(13, QFont::Bold)); }},
        {"hard break", [](QLabel& l) { l.setText(QStringLiteral("First line\nsecond line")); }},
        {"margins",
         [](QLabel& l) {
             l.resize(160, 60);
             l.setContentsMargins(5, 3, 9, 2);
             l.setMargin(2);
         }},
        {"other scripts", [](QLabel& l) { l.setText(QStringLiteral("Größe 1,2 GB — 写真 ✓")); }},
        {"monospaced", [](QLabel& l) { l.setFont(monospacedFont(11)); }},
        {"not wrapped", [](QLabel& l) { l.setWordWrap(false); }},
        {"empty", [](QLabel& l) { l.setText(QString()); }},
    };
    TextLabel living(QStringLiteral("Caches"), systemFont(13), Theme::secondary);
    living.resize(120, 30);
    std::vector<const Change*> made;
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        living.grab();
        change(living);
        made.push_back(&change);
        QLabel plain(QStringLiteral("Caches"));
        plain.setTextFormat(Qt::PlainText);
        plain.setFont(systemFont(13));
        plain.setPalette(living.palette());
        plain.resize(120, 30);
        for (const Change* each : made) (*each)(plain);
        ASSERT_EQ(plain.text(), living.text());
        EXPECT_EQ(living.grab().toImage(), plain.grab().toImage());
    }
    qApp->setStyleSheet(sheet);
}

// Wrapped lines with extra spacing or a limit are laid out once and kept: after each change of what
// they are laid out from, a label paints what a label made with the same settings paints.
TEST(TextLabelPainting, SpacedLinesPaintAsANewLabelAfterEveryChange) {
    loadFonts();
    struct Settings {
        QString text = QStringLiteral("Allocated size is an estimate.");
        QFont font = systemFont(12);
        double lineSpacing = 3;
        int maxLines = 0;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
        QSize size{120, 90};
    };
    auto apply = [](TextLabel& label, const Settings& s) {
        label.setText(s.text);
        label.setFont(s.font);
        label.setLineSpacing(s.lineSpacing);
        label.setMaximumLines(s.maxLines);
        label.setAlignment(s.alignment);
        label.resize(s.size);
    };
    const std::vector<std::pair<const char*, std::function<void(Settings&)>>> changes = {
        {"longer text",
         [](Settings& s) { s.text += QStringLiteral(" Shared blocks and snapshots can affect actual disk usage."); }},
        {"narrower",
         [](Settings& s) {
             s.size = {90, 90};
         }},
        {"line limit, cut", [](Settings& s) { s.maxLines = 3; }},
        {"wider, still cut",
         [](Settings& s) {
             s.size = {150, 90};
         }},
        {"larger font", [](Settings& s) { s.font = systemFont(15); }},
        {"line spacing", [](Settings& s) { s.lineSpacing = 8; }},
        {"centred", [](Settings& s) { s.alignment = Qt::AlignHCenter | Qt::AlignTop; }},
        {"hard break", [](Settings& s) { s.text = QStringLiteral("First line\nsecond line"); }},
        {"no limit", [](Settings& s) { s.maxLines = 0; }},
        {"shorter text", [](Settings& s) { s.text = QStringLiteral("Short"); }},
    };
    Settings settings;
    auto made = [&apply](const Settings& s) {
        auto label = std::make_unique<TextLabel>(QString(), s.font, Theme::secondary);
        label->setWordWrap(true);
        apply(*label, s);
        return label;
    };
    const auto living = made(settings);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Painted before the change, and measured at other widths.
        living->grab();
        for (int width : {60, 200}) living->heightForWidth(width);
        change(settings);
        apply(*living, settings);
        for (int width : {70, 240}) living->heightForWidth(width);
        EXPECT_EQ(living->grab().toImage(), made(settings)->grab().toImage());
        living->heightForWidth(50);  // measured between two paints
        EXPECT_EQ(living->grab().toImage(), made(settings)->grab().toImage());
    }
}

// An outline is drawn exactly as the painter strokes it: rounded rectangles on whole and half
// pixels, small and large, every radius from none to round, clipped by a rectangle or a rounded
// shape, moved, in thin and thick pens and pale and solid colours, with and without a brush.
TEST(OutlinePainting, DrawsAsThePainterStrokes) {
    struct Pen {
        QColor color;
        double width;
        bool brush;
    };
    const std::vector<Pen> pens{{QColor(0, 0, 0, 25), 1, false},
                                {QColor(10, 132, 255, 240), 1, false},
                                {QColor(255, 255, 255), 2, false},
                                {QColor(52, 199, 89, 128), 1, true}};
    int differing = 0, cases = 0;
    for (const double origin : {5.0, 5.5, 6.25})
        for (const int width : {8, 20, 37, 333})
            for (const int height : {12, 41, 90})
                for (const double radius : {0.0, 2.5, 4.5, 5.0, 8.0, 11.5, 16.0, 40.0})
                    for (const Pen& pen : pens)
                        for (const int clip : {0, 1, 2})
                            for (const bool moved : {false, true}) {
                                const QRectF frame(origin, origin, width, height);
                                const QPainterPath shape = roundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius);
                                auto paint = [&](bool outline) {
                                    QImage image(width + 20, height + 20, QImage::Format_ARGB32_Premultiplied);
                                    image.fill(QColor(30, 30, 32));
                                    QPainter p(&image);
                                    p.setRenderHint(QPainter::Antialiasing);
                                    if (moved) p.translate(3, 2);
                                    if (clip == 1)
                                        p.setClipRect(QRect(static_cast<int>(origin) + width / 3, 0, width, height));
                                    if (clip == 2) p.setClipPath(roundedRect(frame, radius));
                                    p.fillPath(shape, QColor(44, 44, 46));
                                    p.setPen(QPen(pen.color, pen.width));
                                    p.setBrush(pen.brush ? QBrush(QColor(200, 20, 20, 60)) : QBrush());
                                    if (outline) drawOutline(p, shape);
                                    else p.drawPath(shape);
                                    p.end();
                                    return image;
                                };
                                ++cases;
                                if (paint(true) != paint(false)) {
                                    ++differing;
                                    ADD_FAILURE() << "origin " << origin << ", " << width << "x" << height
                                                  << ", radius " << radius << ", pen " << pen.width << " "
                                                  << pen.color.name(QColor::HexArgb).toStdString() << ", clip " << clip
                                                  << (moved ? ", moved" : "");
                                    if (differing == 10) return;
                                }
                            }
    EXPECT_EQ(differing, 0) << "of " << cases;
}

// Where a rounded rectangle is said to cover whole every pixel drawn inside a rectangle, drawing
// there clipped to it and unclipped paint the same pixels: at whole and fractional origins, device
// scales of 1, 1.25 and 2, corners from square to round, rectangles near and far from each side.
TEST(RoundedRectCover, ClipChangesNothingWhereItCoversWhole) {
    loadFonts();
    int covered = 0, differing = 0;
    for (const double origin : {3.0, 3.4, 3.5})
        for (const double scale : {1.0, 1.25, 2.0})
            for (const double radius : {0.0, 5.0, 12.0, 24.0})
                for (const double left : {0.3, 1.5, 4.2, 14.5})
                    for (const double top : {0.3, 1.5, 4.2, 14.5})
                        for (const double right : {0.3, 1.5, 4.2, 14.5})
                            for (const double bottom : {0.3, 1.5, 4.2, 14.5}) {
                                const QRectF frame(origin, origin, 150.6, 90.3);
                                const QRectF inner = frame.adjusted(left, top, -right, -bottom);
                                if (!coversWholePixels(frame, radius, inner)) continue;
                                ++covered;
                                auto paint = [&](bool clipped) {
                                    QImage image(QSize(160, 100) * scale, QImage::Format_ARGB32_Premultiplied);
                                    image.setDevicePixelRatio(scale);
                                    image.fill(QColor(30, 30, 32));
                                    QPainter p(&image);
                                    p.setRenderHint(QPainter::Antialiasing);
                                    if (clipped) p.setClipPath(roundedRect(frame, radius));
                                    p.fillRect(inner, QColor(10, 132, 255, 60));
                                    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
                                    p.drawPath(roundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), 4.5));
                                    p.setFont(systemFont(11));
                                    p.drawText(inner, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Pictures 2019"));
                                    p.end();
                                    return image;
                                };
                                if (paint(true) != paint(false) && ++differing <= 10)
                                    ADD_FAILURE() << "origin " << origin << ", scale " << scale << ", radius " << radius
                                                  << ", insets " << left << " " << top << " " << right << " " << bottom;
                            }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(covered, 200);  // so many clear the edges and corners
}

// A text drawn with its layout kept is drawn as the painter draws it: each alignment, in
// rectangles at fractions of a pixel, wider and narrower than the text, the first time and again;
// texts the painter lays out otherwise are left to it.
TEST(TextLinePainting, DrawsAsThePainterDoesFirstAndAgain) {
    loadFonts();
    const std::vector<QString> texts{QStringLiteral("Caches"),
                                     QStringLiteral("Application Support and Containers"),
                                     QStringLiteral("caf\u00e9 ca\u0301fe Gr\u00f6\u00dfe \u5199\u771f \u2713"),
                                     QStringLiteral(" 12.4 GB "),
                                     QStringLiteral("Fish & Chips"),
                                     QStringLiteral("two\nlines"),
                                     QStringLiteral("tab\there")};
    const std::vector<QFont> fonts{systemFont(13), systemFont(12, QFont::Medium), monospacedFont(8), symbolFont(14)};
    const std::vector<int> flags{Qt::AlignLeft | Qt::AlignVCenter,
                                 Qt::AlignRight | Qt::AlignVCenter,
                                 Qt::AlignCenter,
                                 Qt::AlignLeft | Qt::AlignBottom,
                                 Qt::AlignHCenter | Qt::AlignTop,
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine};
    const std::vector<QRectF> rects{QRectF(3.25, 2.5, 150.5, 21.75), QRectF(0, 0, 31.4, 9.6),
                                    QRectF(10.75, 4, 400, 40)};
    auto draw = [](const std::function<void(QPainter&)>& paint) {
        QImage image(430, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paint(painter);
        return image;
    };
    for (const QString& text : texts)
        for (const QFont& font : fonts)
            for (int flag : flags)
                for (const QRectF& rect : rects) {
                    SCOPED_TRACE(text.toStdString() + " / " + font.family().toStdString() + " / " +
                                 std::to_string(font.pixelSize()) + " / " + std::to_string(flag) + " / " +
                                 std::to_string(rect.width()));
                    auto setUp = [&](QPainter& painter) {
                        painter.setFont(font);
                        painter.setPen(QColor(20, 120, 220));
                    };
                    const QImage expected = draw([&](QPainter& p) {
                        setUp(p);
                        p.drawText(rect, flag, text);
                    });
                    for (int time = 0; time < 2; ++time)
                        EXPECT_EQ(draw([&](QPainter& p) {
                                      setUp(p);
                                      drawTextLine(p, rect, flag, text);
                                  }),
                                  expected)
                            << "time " << time;
                }
    // Elided as the font's metrics elide it, asked once or again.
    for (const QString& text : texts)
        for (qreal width : {0.0, 20.5, 61.0, 500.0})
            for (auto mode : {Qt::ElideRight, Qt::ElideMiddle})
                for (int time = 0; time < 2; ++time)
                    EXPECT_EQ(elidedText(systemFont(12), text, mode, width),
                              QFontMetricsF(systemFont(12)).elidedText(text, mode, width));
}

}  // namespace
