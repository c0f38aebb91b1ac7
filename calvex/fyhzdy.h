// The picture editor of the custom-formula entry panel ("图片编辑"):
// loads a bitmap, saves it, clears it, stretches it or not, and on 确定
// saves it into the DATA folder and puts its name into the panel's picture
// cell. Opened modally by the panel's picture button, over the left part
// of the main window.
#pragma once

#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QScrollArea>

#include "calvex/forms.h"

namespace calvex {

class Tfyhzdy : public FormShell {
 public:
  explicit Tfyhzdy(TjsForm1* main);

  QScrollArea* ScrollBox1;
  PictureBox* Image1;  // centred, sized to its picture unless stretched
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3;  // 载入, 另存为, 清除
  QCheckBox *CheckBox1, *CheckBox2;           // 拉伸图片, 快速绘制
  QPushButton *BitBtn4, *BitBtn5;             // 确定, 取消
  // The file dialogs, both with the filter "*.bmp".
  QFileDialog *OpenDialog1, *SaveDialog1;

  // Over the left part of the main window: its left plus the tab panel's
  // left, its top plus the height of its frame above the client area less
  // 5; as high as the tab panel and 10 pixels wider.
  void PlaceOverMain();

  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void CheckBox1Click();
  void CheckBox2Click();
  void BitBtn4Click();
  void BitBtn5Click();

 private:
  void SetStretch(bool on);
  // The name chosen in a file dialog, empty when it was cancelled.
  QString Choose(QFileDialog* dialog);
  TjsForm1* main_;
};

}  // namespace calvex
