#pragma once
// A dialog's text control (LTEXT) and the text of the program's tooltips as the window system shows
// them. Internal to platform/qt/.
#include <QLabel>
#include <QString>

namespace qt_window {

// The widest a tooltip's line gets, in pixels: longer tips wrap.
constexpr int kTooltipLineWidth = 440;

// A text control. It wraps at spaces, and breaks a word too long for a line (a folder's path) where
// it must rather than cut it at the control's edge. With an end ellipsis it shows one line, ending in
// "…" when the text is too long for it.
class DialogText : public QLabel {
public:
    DialogText(const QString& text, QWidget* parent);

    void SetEndEllipsis(bool endEllipsis);
    bool EndEllipsis() const { return m_endEllipsis; }
    // The one line is cut short now (never for a control without the end ellipsis).
    bool IsElided() const;
    // What the control draws: the text, or its one line as far as it fits.
    QString DrawnText() const;
    // The height its lines take at its width.
    int HeightNeeded() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString OneLine() const;

    bool m_endEllipsis = false;
};

// The text in lines no wider than kTooltipLineWidth in the tooltip font (Qt shows a plain tooltip on
// one line however long it is); the text's own line breaks stay.
QString TooltipLines(const QString& text);

}  // namespace qt_window
