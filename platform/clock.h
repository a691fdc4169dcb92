// The date and time of day. Passed in through the run context, so that tests
// can fix them.
#pragma once

#include <string>

namespace km2 {

struct DateTime {
  int year = 1997;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
  // The program's own pauses ("wait one second").
  virtual void sleepSeconds(int seconds) = 0;

  std::string date();             // mm-dd-yyyy
  std::string time();             // hh:mm:ss, 24-hour
  double secondsSinceMidnight();  // with hundredths
};

std::string formatDate(const DateTime& t);
std::string formatTime(const DateTime& t);

class SystemClock : public Clock {
 public:
  DateTime now() override;
  void sleepSeconds(int seconds) override;
};

// A clock that stands still unless it is set or slept on.
class FixedClock : public Clock {
 public:
  explicit FixedClock(DateTime t) : now_(t) {}
  DateTime now() override { return now_; }
  void sleepSeconds(int seconds) override;
  void set(DateTime t) { now_ = t; }

 private:
  DateTime now_;
};

}  // namespace km2
