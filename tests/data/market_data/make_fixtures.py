#!/usr/bin/env python3
"""Writes the market-data fixtures: the GBK answers of the Chinese quote
services (encoded with Python's codecs) and the JSON answers of the others.
Run it from this folder; the outputs are checked in."""

import json


def gbk(name, text):
    with open(name, "wb") as f:
        f.write(text.encode("gbk"))


def js(name, value):
    with open(name, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
        f.write("\n")


# Shanghai: 33 fields; close 3, open 1, high 4, low 5, volume 8, date 30, time 31.
sh = ["浦发银行", "10.20", "10.10", "10.5", "10.60", "10.00", "10.49", "10.50", "123456789", "1290000000.00"]
sh += [str(100 + i) if i % 2 == 0 else "10.4%d" % (i % 10) for i in range(20)]
sh += ["2024-01-02", "15:00:00", "00"]
assert len(sh) == 33
gbk("sina_sh600000.txt", 'var hq_str_sh600000="%s";\n' % ",".join(sh))

# Hong Kong: close 6, open 2, high 4, low 5, date 17 (slashes), time 18.
hk = ["TENCENT", "腾讯控股", "290.000", "288.000", "295.400", "287.600", "293.200", "5.200", "1.806",
      "293.000", "293.200", "6023981234.000", "20523456", "15.2", "0.83", "420.000", "260.000",
      "2024/01/02", "16:08"]
gbk("sina_hk00700.txt", 'var hq_str_hk00700="%s";\n' % ",".join(hk))

# US: close 1, time 3, open 5, high 6, low 7, volume 10.
us = ["苹果", "185.64", "-3.58", "2024-01-03 09:10:52", "-6.64", "187.15", "188.44", "183.89", "199.62",
      "164.08", "82488674", "58414460", "2880000000000", "6.13", "30.28", "0.00", "0.00", "0.94",
      "0.00", "15550000000", "72", "185.80", "0.09", "0.16", "Jan 02 07:59PM EST", "Jan 02 04:00PM EST",
      "191.22", "1040000", "1", "2024", "16600000000"]
gbk("sina_gb_aapl.txt", 'var hq_str_gb_aapl="%s";\n' % ",".join(us))
gbk("sina_gb_zero.txt", 'var hq_str_gb_aapl="苹果,0.00,0.00,2024-01-03 09:10:52";\n')

# Fund: close 1, date 5.
gbk("sina_of110011.txt", 'var hq_str_of110011="易方达中小盘混合,5.1234,5.1234,5.1001,0.45,2024-01-02";\n')
gbk("sina_of_short.txt", 'var hq_str_of110011="易方达中小盘混合,5.1234,5.1234,5.1001";\n')
# FX: field 0 is a time of day, field 1 empty, close from field 2.
gbk("sina_fx_susdcny.txt", 'var hq_str_fx_susdcny="15:30:00,,7.12,7.1350,7.1400,7.1200,在岸人民币,0.01";\n')
gbk("sina_empty.txt", 'var hq_str_sz999999="";\n')

suggest = ";".join([
    "sh600519,11,600519,sh600519,贵州茅台,,贵州茅台,99,1",
    "sh900901,11,900901,sh900901,云赛B股,,云赛B股,99,1",
    "sz200002,11,200002,sz200002,万科B,,万科B,99,1",
    "sh510300,203,510300,sh510300,沪深300ETF,,沪深300ETF,99,1",
    "hk00700,31,700,hk00700,腾讯控股,,腾讯控股,99,1",
    "hk09988,31,9988,hk09988,阿里巴巴-SW,,阿里巴巴-SW,99,1",
    "hk83690,31,83690,hk83690,美团-WR,,美团-WR,99,1",
    "hk02800,31,2800,hk02800,盈富基金-U,,盈富基金-U,99,1",
    "usaapl,41,aapl,aapl,苹果公司,,苹果公司,99,1",
    "of110011,201,110011,of110011,易方达中小盘,,易方达中小盘,99,1",
    "of159915,22,159915,of159915,创业板ETF联接,,创业板ETF联接,99,1",
    "fx_susdcny,71,usdcny,fx_susdcny,美元人民币,,美元人民币,99,1",
    "fx_sxxxyyy,71,xxxyyy,fx_sxxxyyy,不存在,,不存在,99,1",
    "ix,81,000001,sh000001,上证指数,,上证指数,99,1",
    "short,11,1",
])
gbk("sina_suggest.txt", 'var suggestdata_1704182400000="%s";\n' % suggest)

js("sina_us_history.json", [
    {"d": "2023-12-28", "o": "194.14", "h": "194.66", "l": "193.17", "c": "193.58", "v": "34049898"},
    {"d": "2024-01-02", "o": "187.15", "h": "188.44", "l": "183.89", "c": "185.64", "v": "82488674"},
    {"d": "2024-01-03", "o": "184.22", "h": "185.88", "l": "183.43", "c": "184.25", "v": "58414460"},
    {"d": "2024-01-05", "o": "181.99", "h": "182.76", "l": "180.17", "c": "181.18", "v": "62303300"},
    {"d": "2024-01-08", "o": "182.09", "h": "185.60", "l": "181.50", "c": "185.56", "v": "59144470"},
    {"d": "2024-01-04", "c": "not a price"},
    {"o": "1"},
    "junk",
])

# Tencent: 88 fields; close 3, open 5, volume 6, time 30, high 33, low 34.
tq = ["1", "浦发银行", "600000", "10.50", "10.40", "10.45", "123456", "60000", "63456"]
tq += [str(i) for i in range(9, 30)]
tq += ["20240102150003", "0.10", "0.96", "10.60", "10.30"]
tq += [str(i) for i in range(35, 88)]
assert len(tq) == 88
gbk("tencent_sh600000.txt", 'v_sh600000="%s";\n' % "~".join(tq))
gbk("tencent_six.txt", 'v_sh600000="1~浦发银行~600000~10.50~10.40~10.45";\n')
gbk("tencent_jj110011.txt", 'v_jj110011="110011~易方达中小盘~110011~5.1001~0.45~5.1234~5.1234~5.1001~2024-01-02~";\n')
gbk("tencent_none.txt", 'v_pv_none_match="1";\n')

hint = "^".join([
    "sh~600519~贵州茅台~gzmt~GP-A",
    "us~aapl.oq~Apple Inc.~pgjt~GP",
    "us~brk.b.n~伯克希尔-B~bkxe~GP",
    "us~tsla~特斯拉~tsl~GP",
    "us~.oq~空~k~GP",
    "hk~00700~腾讯控股~txkg~GP",
    "hk~02800~盈富基金-U~yfjj~ETF",
    "sz~159915~创业板ETF~cybetf~ETF",
    "jj~110011~易方达中小盘~yfdzxp~KJ",
    "sh~000001~上证指数~szzs~ZS",
    "sh~IF2403~股指期货~gzqh~QH",
    "xx~1~2",
])
gbk("tencent_search.txt", 'v_hint="%s";\n' % hint)

js("tencent_history.json", {"code": 0, "msg": "", "data": {"sh600000": {"qfqday": [
    ["2024-01-03", "10.50", "10.55", "10.70", "10.40", "223456.000"],
    ["2024-01-02", "10.40", "10.50", "10.60", "10.30", "123456.000"],
    ["2024-01-04", "10.55"],
    ["bad", "1", "2", "3", "4", "5"],
    ["2024-01-05", 10.55, 10.8, 10.9, 10.5, 99],
]}}})

js("yahoo_chart.json", {"chart": {"error": None, "result": [{
    "meta": {"currency": "USD", "symbol": "AAPL", "regularMarketPrice": 185.64, "regularMarketTime": 1704229200,
             "regularMarketDayHigh": 188.44, "regularMarketDayLow": 183.89, "regularMarketVolume": 82488674},
    "timestamp": [1703773800, 1703860200, 1704205800, 1704292200],
    "indicators": {"quote": [{
        "open": [194.14, 193.9, 187.15, 184.22],
        "high": [194.66, 194.4, 188.44, 185.88],
        "low": [193.17, 191.73, 183.89, 183.43],
        "close": [193.58, None, 185.64, 184.25],
        "volume": [34049900, 42628800, None, 58414500]}]}}]}})

js("yahoo_search.json", {"quotes": [
    {"exchange": "HKG", "shortname": "TENCENT", "quoteType": "EQUITY", "symbol": "0700.HK", "longname": "Tencent Holdings Limited", "exchDisp": "Hong Kong", "currency": "HKD"},
    {"exchange": "PNK", "shortname": "TENCENT HOLDINGS LTD", "quoteType": "EQUITY", "symbol": "TCEHY", "currency": "USD"},
    {"exchange": "CCY", "quoteType": "CURRENCY", "symbol": "CNY=X", "shortname": "USD/CNY"},
    {"exchange": "CCY", "quoteType": "CURRENCY", "symbol": "EURUSD=X"},
    {"exchange": "CCC", "quoteType": "CRYPTOCURRENCY", "symbol": "BTC-USD", "shortname": "Bitcoin USD"},
    {"exchange": "CCC", "quoteType": "CRYPTOCURRENCY", "symbol": "BTC-USDT"},
    {"exchange": "SHH", "quoteType": "EQUITY", "symbol": "600519.SS", "shortname": "KWEICHOW MOUTAI"},
    {"exchange": "HKG", "quoteType": "EQUITY", "symbol": "0700.HK", "shortname": "duplicate"},
    {"exchange": "NMS", "quoteType": "OPTION", "symbol": "AAPL240119C00150000"},
    {"exchange": "NMS", "quoteType": "ETF", "symbol": "QQQ", "currency": "US1"},
    {"quoteType": "EQUITY", "symbol": "  "},
    "junk",
], "news": []})

js("yahoo_profile.json", {"quoteSummary": {"result": [{
    "price": {"shortName": "Apple Inc.", "longName": "Apple Inc."},
    "summaryProfile": {"sector": "Technology", "industry": "Consumer Electronics", "country": "United States"}}],
    "error": None}})

js("currency_usd.json", {"date": "2024-01-02", "usd": {"cny": 7.1234, "eur": "0.91", "jpy": True}})
