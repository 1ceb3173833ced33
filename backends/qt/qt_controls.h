// SPDX-License-Identifier: MIT
// The control kinds of the main window that Qt has no ready widget for, or whose stock
// widget behaves differently from the described control.
#pragma once

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace velmora::platform {

// The banner: shows its picture and reports a left-button press on the press itself,
// without waiting for the release.
class PictureBox : public QLabel {
 public:
  explicit PictureBox(QWidget* parent);
  std::function<void()> on_left_press;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// A classic group frame: an etched rectangle whose top edge runs through the middle of the
// title line, the title at the left end of that edge. Children are placed relative to the
// whole box, so a control at top 0 sits on the edge.
class GroupFrame : public QWidget {
 public:
  GroupFrame(const QString& title, QWidget* parent);
  const QString& title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
};

// One line of a label's caption as the label paints it.
struct CaptionLine {
  QString text;
  QPointF baseline;       // where the line's baseline starts, in the label
  qreal narrowing = 1.0;  // horizontal scale; below 1 for a line too wide for the label
};

// How a label lays its caption out so that all of it shows within its `box` at `font`:
//  - a line per line break; with `wrap`, each broken further at word boundaries to the
//    box's width, the lines starting at the top; without, the lines centred vertically;
//  - one line step for all lines: the font's line spacing, or less when that many lines
//    would not fit, so that the last line still ends inside the box (six lines of a 12-px
//    font in 80 px, a step of 13);
//  - a line that is still wider than the box (a word that cannot be broken, such as a rule
//    of forty "=", or a caption a little longer than its label at the font in use) is
//    narrowed to the box's width rather than cut off. Width is what the glyphs cover, so
//    the empty half of a closing full-width colon may stand out.
std::vector<CaptionLine> LayOutCaption(const QString& caption, const QFont& font, QSize box, bool wrap);

// Draws laid-out lines with the painter's font and pen.
void PaintCaption(QPainter& painter, const std::vector<CaptionLine>& lines);

// A label that can paint a picture behind its caption, and lays its caption out with
// LayOutCaption. It keeps mouse presses to itself, so a press on a label lying over the
// banner does not reach the banner.
class PictureLabel : public QLabel {
 public:
  explicit PictureLabel(QWidget* parent);
  void SetBackgroundPicture(const QPixmap& picture);
  const QPixmap& background_picture() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap background_;
};

// The hyperlink: its caption in #0000FF, #3399FF while the pointer is over it, a hand
// cursor; it opens its address through `opener` when the left button is pressed on it.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const QString& caption, std::string address, UrlOpener& opener, QWidget* parent);
  bool visited() const { return visited_; }
  const std::string& address() const { return address_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void SetTextColour(QRgb colour);

  std::string address_;
  UrlOpener& opener_;
  bool visited_ = false;
};

// A progress bar drawn in separate blocks inside a thin sunken edge, with no text.
class SegmentedProgressBar : public QProgressBar {
 public:
  explicit SegmentedProgressBar(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// List rows one pixel taller than the font's line height.
class ListRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace velmora::platform
