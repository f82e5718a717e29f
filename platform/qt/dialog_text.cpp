/*
 * Breaks dialog and tooltip text into lines and draws or measures it. DialogText has two modes: it
 * wraps its text, or with the end ellipsis on it flattens it to one line and elides that.
 * Measuring, eliding and painting read the content rectangle and font at the time of the call, so
 * a resize needs no bookkeeping here. Tooltip text goes through the same line splitter but comes
 * back as a string with the breaks written in.
 */
#include "platform/qt/dialog_text.h"

#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>

#include <cmath>

namespace qt_window {

namespace {

QTextOption WrappingOption(Qt::Alignment alignment) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays the text out in lines of `width` pixels, as DialogText draws it, and gives each line to
// `take` (the paragraph and the line).
template <class Take>
void ForEachLine(const QString& text, const QFont& font, qreal width, Take take) {
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(WrappingOption(Qt::AlignLeft));
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what fills the line with text, so it must come before `take`
            // reads the start, length or height; the leading is switched on here so that height()
            // includes it.
            line.setLineWidth(width);
            line.setLeadingIncluded(true);
            take(paragraph, line);
        }
        layout.endLayout();
    }
}

QString WithoutTrailingSpaces(QString line) {
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    return line;
}

}  // namespace

DialogText::DialogText(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

void DialogText::SetEndEllipsis(bool endEllipsis) {
    if (endEllipsis == m_endEllipsis) return;
    m_endEllipsis = endEllipsis;
    setWordWrap(!endEllipsis);
    update();
}

QString DialogText::OneLine() const {
    QString line = text();
    line.replace(u'\n', u' ');
    return line;
}

bool DialogText::IsElided() const {
    return m_endEllipsis && fontMetrics().horizontalAdvance(OneLine()) > contentsRect().width();
}

QString DialogText::DrawnText() const {
    if (!m_endEllipsis) return text();
    return fontMetrics().elidedText(OneLine(), Qt::ElideRight, contentsRect().width());
}

int DialogText::HeightNeeded() const {
    if (m_endEllipsis) return fontMetrics().height();
    qreal height = 0;
    ForEachLine(text(), font(), contentsRect().width(), [&height](const QString&, const QTextLine& line) { height += line.height(); });
    // Rounded up after summing, since line heights can be fractions: two lines of 13.4 make 26.8
    // and need 27 pixels, where 26 would cut the last one.
    return static_cast<int>(std::ceil(height));
}

void DialogText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect();
    if (m_endEllipsis)
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, DrawnText());
    else
        painter.drawText(QRectF(area), text(), WrappingOption(Qt::AlignLeft | Qt::AlignTop));
}

QString TooltipLines(const QString& text) {
    QStringList lines;
    ForEachLine(text, QToolTip::font(), kTooltipLineWidth, [&lines](const QString& paragraph, const QTextLine& line) {
        // A wrapped line's range can include the space it broke at, which would only widen the
        // tip.
        lines << WithoutTrailingSpaces(paragraph.mid(line.textStart(), line.textLength()));
    });
    return lines.join(u'\n');
}

}  // namespace qt_window
