// dorvix: the second edition's parts library, started by catalogue topics of
// display kind 95 with its folder Feldmar as working folder. It lists the
// families of standard parts of parts\parts.csv and shows the chosen
// family's table of dimensions, filtered by the text typed above it.
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/files/files.h"
#include "tools/content/partslib/partslib.h"
#include "platform/text/csv.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The parts in the program's application folder, whatever folder it was
  // started in.
  const std::filesystem::path folder = files::AppFolder() / "parts";
  std::vector<partslib::Family> families;
  QString failure;  // a data file that is not readable CSV, shown instead of its table
  try {
    families = partslib::ReadFamilies(folder);
  } catch (const text::CsvError& e) {
    failure = QString::fromUtf8("parts.csv 有误：%1").arg(QString::fromUtf8(e.what()));
  }

  QWidget w;
  w.setObjectName("frmParts");
  w.setWindowTitle(QString::fromUtf8("标准件库"));
  w.resize(960, 600);
  auto* v = new QVBoxLayout(&w);
  auto* split = new QSplitter(Qt::Horizontal, &w);
  v->addWidget(split, 1);
  auto* list = new QListWidget(split);
  list->setObjectName("lstFamilies");
  for (const partslib::Family& f : families) {
    auto* item = new QListWidgetItem(Q(f.title), list);
    item->setToolTip(Q(f.standard));
  }
  auto* right = new QWidget(split);
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(right);
  caption->setObjectName("lblFamily");
  rv->addWidget(caption);
  auto* filter = new QLineEdit(right);
  filter->setObjectName("edtFilter");
  filter->setPlaceholderText(QString::fromUtf8("输入规格或尺寸筛选，例如 M12"));
  rv->addWidget(filter);
  auto* grid = new QTableWidget(right);
  grid->setObjectName("grdParts");
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->verticalHeader()->hide();
  rv->addWidget(grid, 1);
  split->setSizes({240, 720});
  if (!failure.isEmpty())
    caption->setText(failure);
  else if (families.empty())
    caption->setText(QString::fromUtf8("没有找到标准件数据（parts\\parts.csv）"));

  partslib::Table table;
  auto fill = [&] {
    const std::vector<int> rows = partslib::FilterRows(table, filter->text().trimmed().toStdString());
    grid->clear();
    grid->setColumnCount(static_cast<int>(table.titles.size()));
    grid->setRowCount(static_cast<int>(rows.size()));
    QStringList titles;
    for (const std::string& t : table.titles) titles << Q(t).replace('|', '\n');
    grid->setHorizontalHeaderLabels(titles);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      for (int c = 0; c < grid->columnCount(); ++c)
        grid->setItem(r, c, new QTableWidgetItem(Q(table.rows[static_cast<size_t>(rows[static_cast<size_t>(r)])]
                                                       [static_cast<size_t>(c)])));
    grid->resizeColumnsToContents();
  };
  QObject::connect(list, &QListWidget::currentRowChanged, [&](int row) {
    if (row < 0 || row >= static_cast<int>(families.size())) return;
    const partslib::Family& f = families[static_cast<size_t>(row)];
    try {
      table = partslib::ReadTable(folder, f.file);
      caption->setText(Q(f.title) + "  " + Q(f.standard));
    } catch (const text::CsvError& e) {
      table = {};
      caption->setText(QString::fromUtf8("%1.csv 有误：%2").arg(Q(f.file), QString::fromUtf8(e.what())));
    }
    fill();
  });
  QObject::connect(filter, &QLineEdit::textChanged, [&] { fill(); });
  if (!families.empty()) list->setCurrentRow(0);
  w.show();
  return app.exec();
}
