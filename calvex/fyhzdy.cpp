/*
 * Edits a custom formula's picture in a modal window. The constructor builds a scroll box holding
 * a PictureBox, five buttons, two check boxes and two bitmap file dialogs, and connects each
 * control to its click handler. Loading, clearing and either check box all end in SetStretch,
 * which keeps the scroll box and the picture control sized to match each other. Saving goes
 * through SaveBitmap, which encodes the picture in memory before it writes. 确定 asks the main
 * window's session for a target file, writes the bitmap there and puts the session's cell text
 * into row 2, column 1 of the main window's entry grid before it accepts.
 */
#include "calvex/fyhzdy.h"

#include <QBuffer>
#include <QGridLayout>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/files/files.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"

namespace calvex {
namespace fs = std::filesystem;

namespace {

// Builds the path from the name's UTF-8 bytes, so non-Latin names reach std::filesystem as UTF-8
// byte strings.
fs::path PathOf(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  return fs::path(std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Writes the picture as a Windows bitmap file, beside and then over the
// old file, so an interruption never leaves half a bitmap.
void SaveBitmap(const QImage& picture, const fs::path& file) {
  // The whole bitmap is encoded into memory first, so a null picture or a failed encoding throws
  // before the target file is touched.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (picture.isNull() || !picture.save(&buffer, "BMP"))
    throw std::runtime_error("无法保存位图 " + file.string());
  files::WriteFileAtomic(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Both dialogs use Qt's own widget, ask no overwrite question and list only .bmp files; the open
// dialog accepts only a file that already exists.
QFileDialog* BitmapDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode) {
  auto* d = new QFileDialog(parent);
  d->setObjectName(QString::fromLatin1(name));
  d->setOption(QFileDialog::DontUseNativeDialog);
  d->setOption(QFileDialog::DontConfirmOverwrite);
  d->setAcceptMode(mode);
  d->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  d->setNameFilter(QStringLiteral("*.bmp (*.bmp)"));
  return d;
}

}  // namespace

Tfyhzdy::Tfyhzdy(TjsForm1* main) : FormShell("fyhzdy", QStringLiteral("图片编辑"), main), main_(main) {
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setAlignment(Qt::AlignCenter);
  // Not resizable at first, to match the unchecked 拉伸图片 box: the picture keeps its own size and
  // the box centres it.
  ScrollBox1->setWidgetResizable(false);
  Image1 = new PictureBox;
  Image1->setObjectName(QStringLiteral("Image1"));
  ScrollBox1->setWidget(Image1);

  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  BitBtn1 = button("BitBtn1", "载入");
  BitBtn2 = button("BitBtn2", "另存为");
  BitBtn3 = button("BitBtn3", "清除");
  CheckBox1 = new QCheckBox(QStringLiteral("拉伸图片"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setChecked(false);
  CheckBox2 = new QCheckBox(QStringLiteral("快速绘制"), this);
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2->setChecked(true);
  BitBtn4 = button("BitBtn4", "确定");
  BitBtn5 = button("BitBtn5", "取消");
  OpenDialog1 = BitmapDialog(this, "OpenDialog1", QFileDialog::AcceptOpen);
  SaveDialog1 = BitmapDialog(this, "SaveDialog1", QFileDialog::AcceptSave);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(ScrollBox1, 1);
  auto* controls = new QGridLayout;
  controls->addWidget(BitBtn1, 0, 0);
  controls->addWidget(BitBtn2, 0, 1);
  controls->addWidget(BitBtn3, 0, 2);
  controls->addWidget(CheckBox1, 1, 0, 1, 2);
  controls->addWidget(CheckBox2, 1, 2);
  controls->addWidget(BitBtn4, 2, 0);
  controls->addWidget(BitBtn5, 2, 2);
  layout->addLayout(controls);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(CheckBox2, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
  resize(274, 360);
}

void Tfyhzdy::PlaceOverMain() {
  const QRect frame = main_->frameGeometry();
  // The frame's height less the client height: a 640-pixel frame around a 600-pixel client area
  // gives 40.
  const int frameAbove = frame.height() - main_->height();
  move(frame.left() + main_->Panel5->x(), frame.top() + frameAbove - 5);
  resize(main_->Panel5->width() + 10, main_->Panel5->height());
}

void Tfyhzdy::SetStretch(bool on) {
  Image1->SetStretch(on);
  // Stretched, the picture fills the box; otherwise the control takes the
  // picture's own size and the box centres it.
  ScrollBox1->setWidgetResizable(on);
  // An empty picture leaves a 1-by-1 control, the PictureBox's minimum size, so the scroll box has
  // nothing to scroll.
  if (!on) Image1->resize(Image1->Picture().isNull() ? QSize(1, 1) : Image1->Picture().size());
}

QString Tfyhzdy::Choose(QFileDialog* dialog) {
  // A rejected dialog, or one accepted with no selection, gives the empty string, and every caller
  // treats that as a cancel.
  if (ui::ExecDialog(dialog) != QDialog::Accepted) return QString();
  const QStringList chosen = dialog->selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

void Tfyhzdy::BitBtn1Click() {
  const QString name = Choose(OpenDialog1);
  if (name.isEmpty()) return;
  QImage picture;
  // A file that Qt cannot read raises an error naming it and leaves the current picture as it was.
  if (!picture.load(name)) throw std::runtime_error("无法读取位图 " + PathOf(name).string());
  Image1->SetPicture(picture);
  // Applying the current stretch again resizes an unstretched control to the new picture's size.
  SetStretch(Image1->Stretch());
}

void Tfyhzdy::BitBtn2Click() {
  const QString name = Choose(SaveDialog1);
  if (name.isEmpty()) return;
  SaveBitmap(Image1->Picture(), PathOf(name + QStringLiteral(".bmp")));
}

void Tfyhzdy::BitBtn3Click() {
  Image1->SetPicture(QImage());
  SetStretch(Image1->Stretch());
}

void Tfyhzdy::CheckBox1Click() { SetStretch(CheckBox1->isChecked()); }
void Tfyhzdy::CheckBox2Click() { SetStretch(!CheckBox2->isChecked()); }

void Tfyhzdy::BitBtn4Click() {
  // While the box is empty nothing is saved and nothing is written to the grid, and the window
  // stays open.
  if (Image1->Picture().isNull()) return;
  const fs::path data = main_->Session().DataFolder();
  SaveDialog1->setDirectory(QString::fromStdString(data.string()));
  const QString name = Choose(SaveDialog1);
  if (name.isEmpty()) return;
  // The session decides the final file and the cell text from the chosen name. If the target is
  // not in the data folder, the code only shows a notice and the window stays open.
  const PictureTarget target = main_->Session().ChoosePictureFile(PathOf(name));
  if (!target.inDataFolder) return ui::Notice(this, QStringLiteral("请将图片存放到DATA文件夹！"));
  SaveBitmap(Image1->Picture(), target.file);
  // Row 2, column 1 is the value beside the 图像文件名 caption that the main window puts in column 0.
  // The item is created when the grid has none there.
  QTableWidgetItem* cell = main_->StringGrid2->item(2, 1);
  if (!cell) main_->StringGrid2->setItem(2, 1, cell = new QTableWidgetItem);
  cell->setText(text::ToQ(target.cell));
  // The modal window closes with a positive result only after the file has been written.
  accept();
}

void Tfyhzdy::BitBtn5Click() { reject(); }

}  // namespace calvex
