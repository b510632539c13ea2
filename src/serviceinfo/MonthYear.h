// A calendar month: every reminder date of the library is a month, never a day.
#ifndef KV_SERVICEINFO_MONTHYEAR_H
#define KV_SERVICEINFO_MONTHYEAR_H

#include <memory>

namespace KvCom {

class MonthYear {
public:
    MonthYear() = default;
    MonthYear(int month, int year);
    MonthYear(const MonthYear& other);
    MonthYear& operator=(const MonthYear& other);

    // Month and year of the current local date.
    void setToNow();

    // Folds the month into 1 to 12 and carries the excess into the year.
    void normalize();

    int getMonth() const { return month; }
    int getYear() const { return year; }

    void setMonth(int m);
    void addMonths(int n);
    void setYear(int y) { year = y; }
    void addYears(int n) { year += n; }

    // The display's one-byte years cover 1990 to 2089; 2000 is stored as 100.
    void setTwoDigitYear(int b);
    int getTwoDigitYear() const;

    // -1, 0 or +1, the year deciding before the month.
    int compare(const MonthYear& other) const;

    std::unique_ptr<MonthYear> clone() const;

private:
    void fold(long long m, long long y);

    int month = 1;
    int year = 1990;
};

inline bool operator==(const MonthYear& a, const MonthYear& b) { return a.compare(b) == 0; }
inline bool operator!=(const MonthYear& a, const MonthYear& b) { return a.compare(b) != 0; }
inline bool operator<(const MonthYear& a, const MonthYear& b) { return a.compare(b) < 0; }

}  // namespace KvCom

#endif
