#pragma once
// The kinds of log line. Every line that reaches the SQL log carries one, and each kind is
// switched on or off by a setting (asLogErrors, asLogUserSQL, asLogSQL, asLogInfos, asLogDebug).
enum TDBLogCategory { lcInfo, lcSQL, lcUserFiredSQL, lcError, lcDebug };
