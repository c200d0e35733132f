#pragma once
// Wrapped text whose height follows its width.

#include "Morvo/Kit/Texts.h"
#include "Morvo/Kit/Theme.h"

#include <QFont>
#include <QString>

namespace morvo {

// Wrapped text with extra line spacing whose height follows its width: its minimum is one line,
// so a long text in a wide column does not keep the height it would need in a narrow one.
class WrappedText : public TextLabel {
    Q_OBJECT

public:
    WrappedText(const QString& text, const QFont& font, AdaptiveColor color, double lineSpacing,
                QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
};

}  // namespace morvo
