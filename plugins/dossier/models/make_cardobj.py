#!/usr/bin/env python3
"""Writes the template workbook models/cardobj.xls of the card window's spreadsheet job: one
worksheet "Карточка" whose cells hold the job's tags (an Office Open XML workbook under the name
the job names). A cell that starts with "#" repeats its row for every person or input."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gridout", "models"))
import workbook  # noqa: E402

ROWS = [
    ["Карточка объекта", "Серийный номер: q_serial"],
    ["Номер", "q_numobj"],
    ["Номер договора", "q_numcontract"],
    ["Телефон1", "q_telephone1"],
    ["Телефон2", "q_telephone2"],
    ["Название", "q_nameobj"],
    ["Адрес", "q_address"],
    ["Тип объекта", "q_typeobj"],
    [],
    ["№", "Ф.И.О.", "Должность", "Телефон", "Адрес"],
    ["#q_numman", "q_fioman", "q_jobman", "q_telman", "q_adrman"],
    [],
    ["Вход", "Тип", "Название", "События"],
    ["#q_numsen", "q_typesen", "q_namesen", "q_valusen"],
]

workbook.write(sys.argv[1], "Карточка", ROWS)
