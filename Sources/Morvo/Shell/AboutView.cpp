/*
 * Builds the About sheet as one fixed-width column of centred items: the mark, the name, a
 * tagline, the version line, a wrapped blurb and a button. The button and the Return and Enter
 * keys all call the `dismiss` callback given by the caller.
 */
#include "Morvo/Shell/AboutView.h"

#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Platform/AppLocation.h"
#include "Morvo/Platform/Fonts.h"

#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace morvo {

// Only a missing value takes the fallback; any value the location reports is shown as it comes.
QString AboutView::versionText(const std::optional<std::string>& shortVersion) {
    return shortVersion ? QString::fromStdString(*shortVersion) : QStringLiteral("0.4.1");
}

QString AboutView::buildText(const std::optional<std::string>& build) {
    return build ? QString::fromStdString(*build) : QStringLiteral("9");
}

AboutView::AboutView(const AppLocation& location, std::function<void()> dismiss, QWidget* parent) : QWidget(parent) {
    setFixedWidth(430);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(42, 42, 42, 42);
    stack->setSpacing(20);
    stack->setAlignment(Qt::AlignHCenter);

    stack->addWidget(new MorvoMark(70, this), 0, Qt::AlignHCenter);
    // Captures `stack` by reference, so it is only usable while the constructor runs. It returns
    // the label so that a caller such as the blurb's can style it further.
    auto centred = [&](TextLabel* label) {
        label->setAlignment(Qt::AlignHCenter);
        stack->addWidget(label, 0, Qt::AlignHCenter);
        return label;
    };
    centred(new TextLabel(QStringLiteral("Morvo"), systemFont(30, QFont::Medium, FontDesign::standard, -1), Theme::text,
                          this));
    centred(new TextLabel(QStringLiteral("A little clarity. A lot of space."), systemFont(14), Theme::secondary, this));
    centred(new TextLabel(QStringLiteral("Version ") + versionText(location.shortVersion()) +
                              QStringLiteral(" · Build ") + buildText(location.buildVersion()),
                          systemFont(11), Theme::muted, this));
    auto* blurb =
        centred(new TextLabel(QStringLiteral("Explore your storage. Review what can go.\nBuilt natively for macOS. "
                                             "Your files stay on your device."),
                              systemFont(12), Theme::secondary, this));
    blurb->setWordWrap(true);
    blurb->setLineSpacing(5);
    // 430 - 84 is the fixed width less the two 42-point margins, so the wrapped blurb spans the
    // column's whole inner width instead of shrinking to its narrowest wrap.
    blurb->setMinimumWidth(430 - 84);

    auto* keep = new KitButton(std::make_shared<AccentButtonStyle>(), this);
    keep->addText(QStringLiteral("Keep exploring"));
    // `dismiss` is copied into the lambda because the connection outlives the constructor's
    // parameter.
    connect(keep, &QAbstractButton::clicked, this, [dismiss] { dismiss(); });
    stack->addWidget(keep, 0, Qt::AlignHCenter);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Limits the keys to when focus is inside this view, so Return pressed elsewhere in the
        // window does not dismiss it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [dismiss] { dismiss(); });
    }
}

// A plain QWidget draws no background of its own, so the theme's colour is filled here.
void AboutView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
}

}  // namespace morvo
