#!/usr/bin/env python3
"""Writes the route report template models/sample.xls: the object's figures with their
placeholders, a row of every sensor family, the stop table (a heading, the row that the stop
block removes, the stop row) and the sensor graph below it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import workbook  # noqa: E402


def family(label, stem):
    return [label] + [f"{stem}{n}" for n in range(1, 10)]


ROWS = [
    ["Отчёт о работе объекта", "q_nameserial"],
    ["Объект", "q_name", "Номер", "q_serial"],
    ["Водитель", "q_username"],
    ["Начало", "q_starttime", "q_f_starttime"],
    ["Окончание", "q_finishtime", "q_f_finishtime"],
    ["Место начала", "q_startplace"],
    ["Место окончания", "q_finishplace"],
    ["Пробег, км", "q_race", "Средняя скорость", "q_speed", "В движении", "q_timego"],
    ["Стоянки с зажиганием", "q_stationon", "без зажигания", "q_stationoff"],
    ["Топливо в начале", "q_fuelstart", "в конце", "q_fuelfinish", "расход", "q_consumption",
     "на 100 км", "q_cons100", "в час", "q_fuelinhour"],
    ["Заправлено", "q_infuel", "Слито", "q_outfuel"],
    family("Датчик", "q_ds_name_"),
    family("Включений на стоянках", "q_ds_counton_"),
    family("Стоянок с включением", "q_ds_countst_"),
    family("Время на стоянках", "q_ds_timest_"),
    family("Время всего", "q_ds_time_"),
    family("Время в движении", "q_ds_timego_"),
    family("Км с датчиком", "q_ds_race_"),
    [],
    ["№", "Начало", "Окончание", "Длительность", "Место", "Км", "Топливо", "Объект базы",
     "Датчик 1, время", "Датчик 1, включений", "Датчик 2, время", "Датчик 2, включений",
     "Начало (дата)", "Окончание (дата)", "Стоянок", "Объект и номер", "Объект", "Номер"],
    [],
    ["q_st_num", "q_st_starttime", "q_st_finishtime", "q_st_time", "q_st_place", "q_st_distance",
     "q_st_fuelstr", "q_st_baseobj", "q_st_twd1", "q_st_\u0441wd1", "q_st_twd2", "q_st_\u0441wd2",
     "q_st_f_starttime", "q_st_f_finishtime", "q_st_count", "q_st_nameserial", "q_st_name",
     "q_st_serial"],
    [],
    ["График датчиков", "q_gr_sensor 640 240"],
]

if __name__ == "__main__":
    workbook.write(sys.argv[1], "Отчёт", ROWS)
