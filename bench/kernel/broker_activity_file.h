#pragma once
// A broker's CSV export of 49,999 data rows in 2025 (after the generated
// ledger), about 20 MB: deposits, interest, buys and sells of `symbols` in
// `currency`, padded with notes. With the header, the 50,000 rows a file may
// hold. The import benchmarks, in the engine and in the window, read it.

#include <QByteArray>
#include <QDate>

#include <string>
#include <vector>

namespace cindral::kernel::bench {

inline QByteArray brokerActivityFile(const std::string& currency, const std::vector<std::string>& symbols) {
  QByteArray out("date,type,symbol,quantity,unit_price,amount,fee,currency,notes\n");
  const std::string pad(350, 'n');
  for (int i = 0; i < 49'999; ++i) {
    const QDate day = QDate(2025, 1, 1).addDays(i / 200);
    const std::string date = day.toString(Qt::ISODate).toStdString();
    const std::string& symbol = symbols[static_cast<std::size_t>(i / 5) % symbols.size()];
    std::string line;
    switch (i % 5) {
      case 0: line = date + ",deposit,,,,1000.50,," + currency; break;
      case 1:
      case 2: line = date + ",buy," + symbol + ",10,12.34,,1," + currency; break;
      case 3: line = date + ",sell," + symbol + ",1,13.5,,1," + currency; break;
      default: line = date + ",interest,,,,3.2,," + currency; break;
    }
    line += ",row " + std::to_string(i) + " " + pad + "\n";
    out.append(line.data(), static_cast<qsizetype>(line.size()));
  }
  return out;
}

}  // namespace cindral::kernel::bench
