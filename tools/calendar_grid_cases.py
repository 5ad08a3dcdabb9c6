#!/usr/bin/env python3
"""Month grids of whole weeks from Sunday to Saturday for every month of 1900-2100, from the
calendar module: year, month, first day of the grid, last day of the grid, number of days.
The calendar tests compare the month grid of calendar views with these rows."""
import calendar

grid = calendar.Calendar(firstweekday=6)  # weeks start on Sunday
for year in range(1900, 2101):
    for month in range(1, 13):
        weeks = grid.monthdatescalendar(year, month)
        first, last = weeks[0][0], weeks[-1][-1]
        print(f"{year}\t{month}\t{first.isoformat()}\t{last.isoformat()}\t{7 * len(weeks)}")
