// The control kinds of the main window that Qt has no ready widget for, or whose stock
// widget behaves differently from the described control.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <string>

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

// A label that can paint a picture behind its caption. It keeps mouse presses to itself,
// so a press on a label lying over the banner does not reach the banner.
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
