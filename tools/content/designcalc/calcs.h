// The design calculations of the handbook's program topics: each one a list
// of inputs (with the worked example of its source as defaults) and the
// results computed from them. Pure arithmetic, no windows.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace designcalc {

// Each input's symbol becomes the object name of its spin box in designcalc, and value is the
// default filled in there; the order of the inputs is the order of the vector compute receives.
struct Input {
  std::string symbol;  // UTF-8
  std::string label;   // UTF-8, with unit
  double value;        // the worked example's value
};

struct Result {
  std::string label;  // UTF-8, with unit
  double value;
};

// compute reads its values by position in the order of inputs and returns its results in a fixed
// order with fixed labels, whatever the values, so designcalc can build its result rows once from
// that list.
struct Calculation {
  std::string program;  // executable name (the catalogue's Ctable)
  std::string title;    // UTF-8
  std::string source;   // where the formulas come from
  std::vector<Input> inputs;
  std::function<std::vector<Result>(const std::vector<double>&)> compute;
};

inline constexpr double kPi = 3.14159265358979323846;

// Builds a new list on each call; callers pick an entry by comparing program.
inline std::vector<Calculation> Calculations() {
  return {
      {"lsjs", "螺栓连接强度计算",
       "GB/T 3098.1-2010；濮良贵等《机械设计》螺栓连接的强度计算",
       {{"d", "公称直径 d / mm", 10},
        {"P", "螺距 P / mm", 1.5},
        {"d1", "小径 d1 / mm（见普通螺纹基本尺寸表）", 8.376},
        {"F0", "预紧力 F0 / N", 15000}},
       [](const std::vector<double>& v) {
         // v is read by position without a size check, so it must hold at least as many values as
         // there are inputs.
         const double d = v[0], P = v[1], d1 = v[2], F0 = v[3];
         // For M16 (d = 16, P = 2): 17√3/24 = 1.22687, so d3 = 16 − 2.4537 = 13.546 mm.
         const double d3 = d - 17 * std::sqrt(3.0) * P / 24;
         // As is the area of the circle of diameter d − (13√3/24)P; for M16 that diameter is 16 −
         // 1.8764 = 14.1236 mm, giving 0.785398 × 199.48 = 156.7 mm².
         const double As = kPi / 4 * std::pow(d - 13 * std::sqrt(3.0) * P / 24, 2);
         return std::vector<Result>{{"外螺纹牙底直径 d3 / mm", d3},
                                    {"应力截面积 As / mm²", As},
                                    {"计算应力 σca = 1.3F0/(πd1²/4) / MPa", 1.3 * F0 / (kPi * d1 * d1 / 4)}};
       }},
      {"zcsm", "滚动轴承寿命计算", "GB/T 6391（ISO 281）基本额定寿命",
       {{"C", "基本额定动载荷 C / N", 14000}, {"P", "当量动载荷 P / N", 2000},
        {"n", "转速 n / (r/min)", 1450}, {"ε", "寿命指数 ε（球轴承3，滚子轴承10/3）", 3}},
       [](const std::vector<double>& v) {
         const double C = v[0], P = v[1], n = v[2], e = v[3];
         const double L10 = std::pow(C / P, e);
         // With n = 0 the hour life divides by zero and comes out infinite, which designcalc shows
         // as not computable instead of a number.
         return std::vector<Result>{{"基本额定寿命 L10 / 10⁶ r", L10},
                                    {"基本额定寿命 L10h / h", 1000000 / (60 * n) * L10}};
       }},
      {"clsj", "圆柱齿轮传动设计计算", "GB/T 1356-2001 标准基本齿条齿廓；GB/T 3374.1-2010",
       {{"m", "模数 m / mm", 3}, {"z1", "小齿轮齿数 z1", 24}, {"z2", "大齿轮齿数 z2", 72},
        {"ha", "齿顶高系数 ha*", 1}, {"c", "顶隙系数 c*", 0.25}},
       [](const std::vector<double>& v) {
         const double m = v[0], z1 = v[1], z2 = v[2], ha = v[3], c = v[4];
         return std::vector<Result>{{"小齿轮分度圆直径 d1 / mm", m * z1},
                                    {"大齿轮分度圆直径 d2 / mm", m * z2},
                                    {"小齿轮齿顶圆直径 da1 / mm", m * (z1 + 2 * ha)},
                                    {"小齿轮齿根圆直径 df1 / mm", m * (z1 - 2 * ha - 2 * c)},
                                    {"标准中心距 a / mm", m * (z1 + z2) / 2},
                                    {"传动比 i", z2 / z1}};
       }},
      {"dcsj", "普通V带传动设计计算", "GB/T 13575.1-2008；濮良贵等《机械设计》带传动的设计",
       {{"dd1", "小带轮基准直径 dd1 / mm", 125}, {"dd2", "大带轮基准直径 dd2 / mm", 355},
        {"n1", "小带轮转速 n1 / (r/min)", 1440}, {"a", "中心距 a / mm", 500}, {"P", "传递功率 P / kW", 7.5}},
       [](const std::vector<double>& v) {
         const double dd1 = v[0], dd2 = v[1], n1 = v[2], a = v[3], P = v[4];
         // Dividing by 60000 turns mm·r/min into m/s (1000 mm per m, 60 s per min); Fe multiplies
         // kW by 1000 to get W before dividing by this speed. If dd2 − dd1 exceeds 2a, the
         // wrap-angle arcsine has no real value and gives NaN.
         const double speed = kPi * dd1 * n1 / 60000;
         return std::vector<Result>{
             {"带速 v / (m/s)", speed},
             {"带的基准长度 Ld / mm", 2 * a + kPi * (dd1 + dd2) / 2 + (dd2 - dd1) * (dd2 - dd1) / (4 * a)},
             {"小带轮包角 α1 / °", 180 - 2 * std::asin((dd2 - dd1) / (2 * a)) * 180 / kPi},
             {"有效拉力 Fe / N", 1000 * P / speed}};
       }},
      {"lszsj", "螺栓组连接设计计算", "濮良贵等《机械设计》受横向载荷的螺栓组连接",
       {{"Ks", "防滑系数 Ks（1.1～1.3）", 1.2}, {"FR", "横向载荷 FR / N", 10000},
        {"f", "接合面摩擦因数 f", 0.15}, {"z", "螺栓数目 z", 4}, {"i", "接合面数 i", 1},
        {"d1", "螺纹小径 d1 / mm", 13.835}},
       [](const std::vector<double>& v) {
         const double Ks = v[0], FR = v[1], f = v[2], z = v[3], i = v[4], d1 = v[5];
         // With z or i zero the preload is infinite; with Ks = 1.3, FR = 6000, f = 0.2, z = 2, i =
         // 2 it is 7800 / 0.8 = 9750 N.
         const double F0 = Ks * FR / (f * z * i);
         return std::vector<Result>{{"每个螺栓所需预紧力 F0 / N", F0},
                                    {"计算应力 σca / MPa", 1.3 * F0 / (kPi * d1 * d1 / 4)}};
       }},
  };
}

}  // namespace designcalc
