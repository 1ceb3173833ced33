// SPDX-License-Identifier: MIT
#include "backends/qt/qt_controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "ui/window_description.h"

namespace velmora::platform {

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {}

// Only a left press with a callback set is accepted and reported. Any other press, or a left press
// while on_left_press is empty, goes on to QLabel's handling, so it can still travel to the
// parent.
void PictureBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && on_left_press) {
    event->accept();
    on_left_press();
    return;
  }
  QLabel::mousePressEvent(event);
}

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {}

// The frame's top edge sits half a line height down. With a 16-px line it is at y 8, which runs
// through the middle of the title drawn at y 0.
void GroupFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int edge = metrics.height() / 2;
  // The right and bottom are pulled in by one, and each outline is shifted one pixel from the
  // other. This keeps both one-pixel outlines inside the widget: the shadow outline ends one pixel
  // short of the light one at the right and bottom.
  const QRect frame = rect().adjusted(0, edge, -1, -1);
  // Etched: a shadow line with a light line one pixel inside it.
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(frame.adjusted(1, 1, 0, 0));
  if (title_.isEmpty()) return;
  // The title box starts 8 px in and is 4 px wider than the text. Centred, the text leaves 2 px of
  // window colour on each side, so the filled box cuts a gap in the edge around the title.
  const QRect title_box(8, 0, metrics.horizontalAdvance(title_) + 4, metrics.height());
  painter.fillRect(title_box, palette().color(QPalette::Window));
  // The title is black whatever the palette's text colour.
  painter.setPen(Qt::black);
  painter.drawText(title_box, Qt::AlignCenter | Qt::TextSingleLine, title_);
}

PictureLabel::PictureLabel(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_NoMousePropagation); }

// update() schedules a repaint, so the new picture shows without a resize or other event.
void PictureLabel::SetBackgroundPicture(const QPixmap& picture) {
  background_ = picture;
  update();
}

std::vector<CaptionLine> LayOutCaption(const QString& caption, const QFont& font, QSize box, bool wrap) {
  QStringList texts;
  // Each '\n' starts a paragraph. Without wrap, an empty paragraph between two breaks still counts
  // as a line and keeps its place.
  for (const QString& paragraph : caption.split(QLatin1Char('\n'))) {
    if (!wrap) {
      texts << paragraph;
      continue;
    }
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // Each line gets the box's width, which decides where it breaks. Only its text, by start and
      // length, is kept, and positions are computed again below.
      line.setLineWidth(box.width());
      texts << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
  }

  const QFontMetrics metrics(font);
  const QFontMetricsF exact(font);
  const int count = static_cast<int>(texts.size());
  // The last line needs only its glyphs' height, not a whole step. The block's height is therefore
  // (count - 1) steps plus this.
  const int glyph_height = metrics.ascent() + metrics.descent();
  int step = metrics.lineSpacing();
  // Worked through: 6 lines, spacing 18, glyph height 16, box 80. That needs 5 * 18 + 16 = 106 >
  // 80, so the step becomes (80 - 16) / 5 = 12 and the block 76. A step never drops below 1.
  if (count > 1 && (count - 1) * step + glyph_height > box.height()) {
    step = std::max(1, (box.height() - glyph_height) / (count - 1));
  }
  const int block = (count - 1) * step + glyph_height;
  // Unwrapped, 80 - 76 = 2 leaves the block starting at y 1. A single line taller than its box
  // gets a negative top and overflows both ways equally.
  const int top = wrap ? 0 : (box.height() - block) / 2;

  std::vector<CaptionLine> lines;
  for (int i = 0; i < count; ++i) {
    const QString& text = texts[i];
    // The larger of the advance box and the ink, so a glyph that overhangs its advance still
    // counts toward the width.
    const qreal covered = std::max(exact.boundingRect(text).right(), exact.tightBoundingRect(text).right());
    // For example, 250 px covered in a 200-px box gives 0.8. Lines that fit keep 1.0.
    const qreal narrowing = covered > box.width() ? box.width() / covered : 1.0;
    lines.push_back({text, QPointF(0, top + i * step + metrics.ascent()), narrowing});
  }
  return lines;
}

void PaintCaption(QPainter& painter, const std::vector<CaptionLine>& lines) {
  for (const CaptionLine& line : lines) {
    painter.save();
    painter.translate(line.baseline);
    // The scale comes after the translate, so each line shrinks toward its own start at x 0.
    // save/restore keeps one line's scale from reaching the next.
    painter.scale(line.narrowing, 1.0);
    painter.drawText(QPointF(0, 0), line.text);
    painter.restore();
  }
}

void PictureLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Into the label's own rectangle: a picture captured at 1.5x or 2x has that many device
  // pixels per unit, which its image file does not record.
  if (!background_.isNull()) painter.drawPixmap(rect(), background_);
  // PaintCaption uses the painter's font and pen. The font is the same one LayOutCaption measured
  // with, so the narrowing matches what is drawn.
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  PaintCaption(painter, LayOutCaption(text(), font(), size(), wordWrap()));
}

LinkLabel::LinkLabel(const QString& caption, std::string address, UrlOpener& opener, QWidget* parent)
    : QLabel(caption, parent), address_(std::move(address)), opener_(opener) {
  // Plain text format means a caption is never read as rich text.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setCursor(Qt::PointingHandCursor);
  setAutoFillBackground(true);
  SetTextColour(ui::kLinkBlue);
}

void LinkLabel::SetTextColour(QRgb colour) {
  // The change goes through a copy of the palette. WindowText is the role a QLabel paints its text
  // with.
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QColor::fromRgb(colour));
  setPalette(colours);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  SetTextColour(ui::kLinkHoverBlue);
  QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
  SetTextColour(ui::kLinkBlue);
  QLabel::leaveEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  // Non-left presses go on to QLabel. A left press is accepted whether or not the opener succeeds,
  // but only a successful open marks the link visited.
  if (event->button() != Qt::LeftButton) {
    QLabel::mousePressEvent(event);
    return;
  }
  event->accept();
  if (opener_.Open(address_)) {
    // A visited link keeps the same blue.
    visited_ = true;
    update();
  }
}

SegmentedProgressBar::SegmentedProgressBar(QWidget* parent) : QProgressBar(parent) {
  // Range 0–100, starting empty. The built-in text stays off because paintEvent draws no text.
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void SegmentedProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect bounds = rect();
  painter.fillRect(bounds, palette().color(QPalette::Window));
  // The darker Mid line on the top and left and the Light line on the bottom and right give the
  // sunken edge.
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(bounds.topLeft(), bounds.topRight());
  painter.drawLine(bounds.topLeft(), bounds.bottomLeft());
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(bounds.bottomLeft(), bounds.bottomRight());
  painter.drawLine(bounds.topRight(), bounds.bottomRight());

  const QRect inner = bounds.adjusted(2, 2, -2, -2);
  // span is at least 1, so a bar whose minimum equals its maximum divides by 1 and draws nothing
  // filled.
  const int span = std::max(1, maximum() - minimum());
  // With a 196-px inner width and a value of 50 in 0–100, filled is 196 * 50 / 100 = 98 px.
  const int filled = inner.width() * (value() - minimum()) / span;
  // Blocks are two thirds of the inner height, at least 2 px wide. A 12-px height gives 8-px
  // blocks 2 px apart, and the last one is cut at the filled width.
  const int block = std::max(2, inner.height() * 2 / 3);
  constexpr int kGap = 2;
  for (int x = 0; x < filled; x += block + kGap) {
    painter.fillRect(QRect(inner.left() + x, inner.top(), std::min(block, filled - x), inner.height()),
                     palette().color(QPalette::Highlight));
  }
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The width stays the base delegate's. Only the height is set, to the font's line height plus
  // one.
  size.setHeight(option.fontMetrics.height() + 1);
  return size;
}

}  // namespace velmora::platform
