// A small design-calculation program started by the handbook's program
// topics. Which calculation it offers is fixed when it is built (one
// executable per catalogue program name): a form with the inputs, a
// "计算" button and the results.
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "tools/content/designcalc/calcs.h"

#ifndef DESIGNCALC_PROGRAM
#error "DESIGNCALC_PROGRAM names the calculation"
#endif

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::vector<designcalc::Calculation> all = designcalc::Calculations();
  const designcalc::Calculation* calc = nullptr;
  // The calculation is chosen by the compile-time DESIGNCALC_PROGRAM; if no entry matches, main
  // exits with 1 before any window exists.
  for (const auto& c : all)
    if (c.program == DESIGNCALC_PROGRAM) calc = &c;
  if (!calc) return 1;

  QWidget w;
  w.setObjectName("frmDesignCalc");
  w.setWindowTitle(QString::fromStdString(calc->title));
  auto* v = new QVBoxLayout(&w);
  auto* source = new QLabel(QString::fromUtf8("依据：") + QString::fromStdString(calc->source));
  source->setWordWrap(true);
  v->addWidget(source);
  auto* inBox = new QGroupBox(QString::fromUtf8("已知条件"));
  auto* inForm = new QFormLayout(inBox);
  std::vector<QDoubleSpinBox*> edits;
  for (const auto& in : calc->inputs) {
    auto* e = new QDoubleSpinBox;
    e->setObjectName(QString::fromStdString(in.symbol));
    e->setDecimals(4);
    // The range is set before the value because a QDoubleSpinBox starts limited to 0 to 99.99,
    // which would clamp a default such as 15000; this range also admits negative inputs.
    e->setRange(-1e9, 1e9);
    e->setValue(in.value);
    inForm->addRow(QString::fromStdString(in.label), e);
    edits.push_back(e);
  }
  v->addWidget(inBox);
  auto* run = new QPushButton(QString::fromUtf8("计算"));
  run->setObjectName("btnCalc");
  v->addWidget(run);
  auto* outBox = new QGroupBox(QString::fromUtf8("计算结果"));
  auto* outForm = new QFormLayout(outBox);
  std::vector<QLabel*> outs;
  // The calculation runs once on all-1 inputs only to learn how many results it has and their
  // labels; those figures are discarded.
  for (const auto& r : calc->compute(std::vector<double>(calc->inputs.size(), 1.0))) {
    auto* l = new QLabel;
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outForm->addRow(QString::fromStdString(r.label), l);
    outs.push_back(l);
  }
  v->addWidget(outBox);
  // Captures calc, edits and outs by value; the pointers stay valid because all and the widgets
  // live until app.exec returns.
  auto compute = [=] {
    std::vector<double> values;
    for (auto* e : edits) values.push_back(e->value());
    const std::vector<designcalc::Result> results = calc->compute(values);
    // Each figure is shown with six significant digits, such as 3942.5 for the bearing life; an
    // infinite or NaN result, like an out-of-range arcsine, shows the not-computable text instead.
    for (size_t i = 0; i < results.size() && i < outs.size(); ++i)
      outs[i]->setText(std::isfinite(results[i].value) ? QString::number(results[i].value, 'g', 6)
                                                       : QString::fromUtf8("无法计算"));
  };
  QObject::connect(run, &QPushButton::clicked, &w, compute);
  // Called once before showing, so the defaults' results are filled in at start.
  compute();
  w.resize(460, w.sizeHint().height());
  w.show();
  return app.exec();
}
