#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the demo: the data server simulator
# with a fleet driving on the demo town's streets and a demo user, and the main program set up
# for them (server 127.0.0.1, that user, the demo town in a tracking map window). Closing the
# program ends the simulator. Without a display it runs on a virtual one and saves a screenshot
# as build/screenshot.png.
#
#   TOLVA_FLEET=10000      vehicles of the fleet (50 unless set, at most 10,000)
#   TOLVA_DEMO_USER        the demo user (demoacc, the program's default user)
#   TOLVA_DEMO_PASSWORD    its password (the simulator's own default unless set)
#   TOLVA_DEMO=0           the program alone, set up as it was, no simulator
#   TOLVA_DEMO_TILES=1     the tile map window (the simulator's tiles over the town) in front
#   TOLVA_DEMO_ROUTES=0    no base route window (else it is docked below the maps, and four of the
#                          simulator's demo routes are selected in it and drawn on every map)
#   TOLVA_DEMO_TRACK=0     no demo track (else a bus's recorded morning on the town's streets is
#                          loaded and shown in an analysis map window, in front of the tracking one)
#                          and its statistics and sensor graphs open as the route list's
#                          statistics command opens them, the graph below the map)
#   TOLVA_DEMO_TRIPS=0     no task window (else the simulator's task templates, and the trip of a
#                          recorded day of the first vehicle, loaded with its statistics, matched
#                          against them in the trips view, which comes to the front)
#   TOLVA_DEMO_PROBE=0     no analysis window (else "Анализируемые объекты" is docked below the maps
#                          with a row for every track the program loads, each drawn on the maps
#                          with its stops and flags, the downloaded day with the simulator's
#                          statistics of it)
#   TOLVA_DEMO_DICT=0      no machinery register (else "Техника", the simulator's demo tankers, is a
#                          tab docked below the maps after the others; the graphs stay in front)
#   TOLVA_DEMO_REPORT=0    no one-device report (else, without a display, the report of the first
#                          vehicle for yesterday 08:00 to today 08:00 is built after the screenshot
#                          and pictured as build/screenshot-report.png)
#   TOLVA_DEMO_DEVTOOLS=1  virtual devices (the simulator holds two groups of five vehicles, listed
#                          in the window "Объединённые объекты" among the documents; off by default)
#   TOLVA_DEMO_MAPTOOLS=0  no search in the map search bar (else, after the other pictures, a house
#                          of the town is typed into it and chosen: the maps are centred on it and it
#                          is marked, pictured as build/screenshot-maptools.png); the search
#                          bar and the ruler's band stay in the tool bar area
set -euo pipefail
source "$(dirname "$0")/env.sh"
# The display before Wine first starts (the 32-bit check in the build step): the desktop
# process Wine starts keeps the display it found.
had_display=${DISPLAY:-}
tolva_display
trap tolva_cleanup EXIT
tolva_build_all
if ! tolva_wine_prefix; then
  echo "run: could not make the Wine prefix $WINEPREFIX" >&2
  exit 1
fi
prog=$run_build/prog
if [ ! -f "$prog/Tolvaran.exe" ]; then
  echo "Built the program folder $build/i686/prog (the main program is not there yet):"
  (cd "$build/i686/prog" && find . -type f \( -name '*.dll' -o -name '*.exe' \) | sort)
  exit 0
fi
sim_pid=; sim_in=
track_args=()
stop_sim() {
  if [ -n "$sim_in" ]; then
    { echo quit >&7; } 2>/dev/null || true
    exec 7>&- || true
  fi
  if [ -n "$sim_pid" ]; then
    for _ in $(seq 1 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "${sim_dir:-}"
}
trap 'stop_sim; tolva_cleanup' EXIT
# ini_set FILE SECTION KEY VALUE [KEY VALUE ...]: keys of a settings file (Windows-1251, CR LF) set,
# the rest of it kept.
ini_set() {
  python3 - "$@" <<'PY'
import sys, configparser
p, sec, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
c = configparser.RawConfigParser(); c.optionxform = str
c.read(p, encoding='cp1251')
if not c.has_section(sec): c.add_section(sec)
for k, v in zip(pairs[::2], pairs[1::2]): c.set(sec, k, v)
with open(p, 'w', encoding='cp1251', newline='\r\n') as f: c.write(f, space_around_delimiters=False)
PY
}
winpath() { echo "Z:$(readlink -f "$1" | sed 's|/|\\|g')"; }

if [ "${TOLVA_DEMO:-1}" != 0 ]; then
  # The demo town: the map set the build put into the program folder, else the one of the
  # sources. The simulator reads its streets from the same file the map window shows.
  town=$(find "$prog" -maxdepth 2 -iname '*.kmp' 2>/dev/null | sort | head -n1)
  [ -n "$town" ] || town=$top/app/map/demo/town.kmp
  mkdir -p "$prog/maps"
  case "$town" in "$prog"/*) ;; *) cp "$town" "$prog/maps/town.kmp"; town=$prog/maps/town.kmp ;; esac
  user=${TOLVA_DEMO_USER:-demoacc}
  sim_dir=$(mktemp -d)
  mkfifo "$sim_dir/in"
  sim_args=(--port 0 --fleet "${TOLVA_FLEET:-50}" --map "$(winpath "$town")" --demo-user "$user"
            --store-login "$(winpath "$prog")\\Tolvaran.ini")
  if [ -n "${TOLVA_DEMO_PASSWORD:-}" ]; then sim_args+=(--demo-password "$TOLVA_DEMO_PASSWORD"); fi
  # The trip day: the first vehicle's second recorded day, with its trip between the task demo's
  # loading and unloading places, written by the simulator as a track file.
  trip_day=$prog/Maps/trip_day.ond
  rm -f "$trip_day"
  if [ "${TOLVA_DEMO_TRIPS:-1}" != 0 ]; then sim_args+=(--trip-day "$(winpath "$trip_day")"); fi
  # The server's statistics of each downloaded route (block 61) for the analysis plug-in.
  if [ "${TOLVA_DEMO_PROBE:-1}" != 0 ]; then sim_args+=(--period-stats); fi
  if [ "${TOLVA_DEMO_DEVTOOLS:-0}" != 0 ]; then sim_args+=(--virtual); fi
  WINEPATH="$(winpath "$prog")" "${ru_env[@]}" "$wine_cmd" "$run_build/testbin/tolvasim.exe" "${sim_args[@]}" \
    <"$sim_dir/in" >"$sim_dir/log" 2>&1 &
  sim_pid=$!
  exec 7>"$sim_dir/in"; sim_in=1
  for _ in $(seq 1 300); do
    grep -q 'the login of' "$sim_dir/log" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q 'the login of' "$sim_dir/log" 2>/dev/null; then
    echo "run: the simulator did not start:" >&2; cat "$sim_dir/log" >&2; exit 1
  fi
  grep 'tolvasim:' "$sim_dir/log" | tr -d '\r'
  # A tracking map window with the town, and the online plug-in asking for tails of ten points
  # and restoring a lost connection.
  # The frame and the map window maximized (window placements as the layout stores them: the
  # bytes in hexadecimal and their sum).
  placement() { python3 -c 'import struct,sys; b=struct.pack("<3I8i",44,0,3,-1,-1,-1,-1,0,0,int(sys.argv[1]),int(sys.argv[2])); print(b.hex().upper()+"%02X"%(sum(b)&255))' "$1" "$2"; }
  printf '[MainFram]\r\nacv=1\r\npos=%s\r\n[W0]\r\nT=3\r\nMap=%s\r\nPos=%s\r\n' "$(placement 1280 1000)" \
    "$(winpath "$town")" "$(placement 1200 800)" >"$prog/winopen.ini"
  # The demo track (made by maketrack on the town's streets) is named on the command line, so
  # the program loads it at start; the analysis map window of the town shows its line, stops,
  # start and end flags and the vehicle at its first point.
  track=$prog/Maps/town_track.ond
  if [ "${TOLVA_DEMO_TRACK:-1}" != 0 ] && [ -s "$track" ]; then
    printf '[W1]\r\nT=1\r\nMap=%s\r\nPos=%s\r\n' "$(winpath "$town")" "$(placement 1200 800)" >>"$prog/winopen.ini"
    track_args=("$(winpath "$track")")
    # "/stat": the statistics and the graphs (fuel level, ignition, speed, temperature) of the
    # track open once its statistics are made; the graph's cursor moves the bus on the map.
    track_args+=(/stat)
  fi
  # The trip day is loaded beside it and its statistics are made as well, which hands it to the
  # task plug-in: the task window's trips view shows its trip, matched against the day's template.
  if [ -s "$trip_day" ]; then
    track_args=("$(winpath "$trip_day")" ${track_args[@]+"${track_args[@]}"})
    case " ${track_args[*]} " in *" /stat "*) ;; *) track_args+=(/stat) ;; esac
  fi
  # The tile map window beside them: the simulator's tiles over the town, the map server being
  # the main server (the same connection's parameters).
  tiles_dll=$prog/sys/Plugins/tilesource.dll
  if [ -s "$tiles_dll" ]; then
    # The tiles of an earlier run stay out: the simulator draws them anew from the town.
    rm -rf "$prog/sys/Plugins/tmpimgs"
    printf '[main]\r\nmsrv=1\r\ntype=3\r\nscale=2\r\nlat=56.0135\r\nlon=37.024\r\ntypemap=5\r\nviewmap=0\r\n' \
      >"$prog/sys/Plugins/tilesource.ini"
    printf '[W2]\r\nT=7\r\nPluginFile=%s\r\nPos=%s\r\n' "$(winpath "$tiles_dll")" "$(placement 1200 800)" \
      >>"$prog/winopen.ini"
    # TOLVA_DEMO_TILES=1: the tile map window is the one in front.
    if [ "${TOLVA_DEMO_TILES:-0}" = 1 ]; then sed -i 's/^acv=1\r$/acv=2\r/' "$prog/winopen.ini"; fi
  fi
  # The history window docked on the right: the demo fleet's devices with the simulator's recorded
  # week; opening a device, a year, a month and double-clicking a day (or Enter on it) downloads
  # that day into the route list and onto the map.
  history_dll=$prog/sys/Plugins/pastview.dll
  if [ -s "$history_dll" ]; then
    printf '[W3]\r\nT=7\r\nPluginFile=%s\r\nPr=1\r\n' "$(winpath "$history_dll")" >>"$prog/winopen.ini"
  fi
  # The event history window among the documents: the devices with the simulator's week of
  # events; a double click on a day opens its events in the day view.
  events_dll=$prog/sys/Plugins/alertlog.dll
  if [ -s "$events_dll" ]; then
    printf '[W4]\r\nT=7\r\nPluginFile=%s\r\nPos=%s\r\n' "$(winpath "$events_dll")" "$(placement 1200 800)" \
      >>"$prog/winopen.ini"
  fi
  # The current events window "Текущие события" docked below the maps (the tab beside the routes):
  # the online plug-in hands it the demo fleet's events as they come (alarms, sensors, lost and
  # returned links), newest on top.
  current_dll=$prog/sys/Plugins/alertnow.dll
  if [ "${TOLVA_DEMO_CURRENT:-1}" != 0 ] && [ -s "$current_dll" ]; then
    current_win=$(sed -n 's/^\[W\([0-9]*\)\].*/\1/p' "$prog/winopen.ini" | sort -n | tail -n1)
    printf '[W%d]\r\nT=7\r\nPluginFile=%s\r\nPr=3\r\n' $((${current_win:--1} + 1)) "$(winpath "$current_dll")" \
      >>"$prog/winopen.ini"
  fi
  # The base route window docked below the maps; the ids its settings keep selected are selected
  # again as its list comes from the simulator, and those routes are drawn on every map.
  routes_dll=$prog/sys/Plugins/routebook.dll
  if [ "${TOLVA_DEMO_ROUTES:-1}" != 0 ] && [ -s "$routes_dll" ]; then
    routes_win=$(sed -n 's/^\[W\([0-9]*\)\].*/\1/p' "$prog/winopen.ini" | sort -n | tail -n1)
    printf '[W%d]\r\nT=7\r\nPluginFile=%s\r\nPr=3\r\n' $((${routes_win:--1} + 1)) "$(winpath "$routes_dll")" \
      >>"$prog/winopen.ini"
    ini_set "$prog/sys/Plugins/lmarsh.ini" Selected ids 1,4,7,10
  fi
  # The task window among the documents: the simulator's task templates; the trips view of the
  # downloaded day comes to the front once the demo's trip operator asked for its statistics.
  tasks_dll=$prog/sys/Plugins/tripwork.dll
  if [ "${TOLVA_DEMO_TRIPS:-1}" != 0 ] && [ -s "$tasks_dll" ]; then
    tasks_win=$(sed -n 's/^\[W\([0-9]*\)\].*/\1/p' "$prog/winopen.ini" | sort -n | tail -n1)
    printf '[W%d]\r\nT=7\r\nPluginFile=%s\r\nPos=%s\r\n' $((${tasks_win:--1} + 1)) "$(winpath "$tasks_dll")" \
      "$(placement 1200 800)" >>"$prog/winopen.ini"
  fi
  # The analysis window docked below the maps (a tab beside the routes): every track the program
  # loads has its row there and is drawn on the maps, selected or not.
  probe_dll=$prog/sys/Plugins/unitprobe.dll
  if [ "${TOLVA_DEMO_PROBE:-1}" != 0 ] && [ -s "$probe_dll" ]; then
    probe_win=$(sed -n 's/^\[W\([0-9]*\)\].*/\1/p' "$prog/winopen.ini" | sort -n | tail -n1)
    printf '[W%d]\r\nT=7\r\nPluginFile=%s\r\nPr=3\r\n' $((${probe_win:--1} + 1)) "$(winpath "$probe_dll")" \
      >>"$prog/winopen.ini"
    ini_set "$prog/sys/Plugins/unitprobe.ini" paramanalizobj onlyselect 0 autoopen 0
  fi
  # TOLVA_DEMO_CARDS=1: the object card window as well, docked where its option says.
  cards_dll=$prog/sys/Plugins/dossier.dll
  if [ "${TOLVA_DEMO_CARDS:-0}" = 1 ] && [ -s "$cards_dll" ]; then
    # The window section after the last one, the one in front.
    cards_win=$(sed -n 's/^\[W\([0-9]*\)\].*/\1/p' "$prog/winopen.ini" | sort -n | tail -n1)
    cards_win=$((${cards_win:--1} + 1))
    printf '[W%d]\r\nT=7\r\nPluginFile=%s\r\nPos=%s\r\n' "$cards_win" "$(winpath "$cards_dll")" \
      "$(placement 600 500)" >>"$prog/winopen.ini"
    sed -i "s/^acv=[0-9]*\r\$/acv=$cards_win\r/" "$prog/winopen.ini"
  fi
  # The machinery register "Техника" docked below the maps after the other tabs: the simulator's
  # demo tankers through the history plug-in, those without a device in pink.
  dict_dll=$prog/sys/Plugins/equipreg.dll
  if [ "${TOLVA_DEMO_DICT:-1}" != 0 ] && [ -s "$dict_dll" ]; then
    dict_win=$(sed -n 's/^\[W\([0-9]*\)\].*/\1/p' "$prog/winopen.ini" | sort -n | tail -n1)
    printf '[W%d]\r\nT=7\r\nPluginFile=%s\r\nPr=3\r\n' $((${dict_win:--1} + 1)) "$(winpath "$dict_dll")" \
      >>"$prog/winopen.ini"
  fi
  # The virtual devices window "Объединённые объекты" among the documents, not in front: the
  # simulator's two groups of five vehicles; choosing one lists its members.
  virt_dll=$prog/sys/Plugins/mockunit.dll
  if [ "${TOLVA_DEMO_DEVTOOLS:-0}" != 0 ] && [ -s "$virt_dll" ]; then
    virt_win=$(sed -n 's/^\[W\([0-9]*\)\].*/\1/p' "$prog/winopen.ini" | sort -n | tail -n1)
    printf '[W%d]\r\nT=7\r\nPluginFile=%s\r\nPos=%s\r\n' $((${virt_win:--1} + 1)) "$(winpath "$virt_dll")" \
      "$(placement 1200 800)" >>"$prog/winopen.ini"
  fi
  online=$prog/sys/Plugins/Online.ini
  # The fleet's events reach the events plug-in: its alarms open the alarm window.
  ini_set "$online" ParamOnLine reconnect 1 countpo 10 curevent 1
  # A first handful of the fleet's events soon after the start (the simulator's own periods are
  # slower), so that the window has something to show at once.
  if [ "${TOLVA_DEMO_CURRENT:-1}" != 0 ]; then
    ( sleep "${TOLVA_DEMO_EVENTS_AFTER:-6}"
      for v in 3 7 12 18 25 31; do
        for what in sensor alarm link; do echo "event $what $v"; sleep 0.3; done
      done ) >&7 2>/dev/null &
  fi
fi

if [ -n "$had_display" ]; then
  "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$prog/Tolvaran.exe" ${track_args[@]+"${track_args[@]}"} "$@"
else
  "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$prog/Tolvaran.exe" ${track_args[@]+"${track_args[@]}"} "$@" &
  # TOLVA_DEMO_DAY=0: the screenshot without a downloaded day; else the demo's operator opens the
  # first device's last month in the history window (on the program's desktop) and downloads
  # its second day, and the picture is taken a little later.
  shot_after=${TOLVA_SHOT_AFTER:-8}
  if [ "${TOLVA_DEMO:-1}" != 0 ] && [ "${TOLVA_DEMO_DAY:-1}" != 0 ] && [ -s "$run_build/testbin/openday.exe" ]; then
    "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$run_build/testbin/openday.exe" 1 &
    shot_after=${TOLVA_SHOT_AFTER:-20}
    # TOLVA_DEMO_EVENTS=0: without the event history's day view; else the operator opens the
    # first device's second day of its last month there too.
    if [ "${TOLVA_DEMO_EVENTS:-1}" != 0 ]; then
      "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$run_build/testbin/openday.exe" 1 events &
    fi
  fi
  # TOLVA_DEMO_TRIPS=0: without the trips; else the trip operator waits for the task window's
  # trips and brings that window to the front before the picture.
  if [ "${TOLVA_DEMO:-1}" != 0 ] && [ "${TOLVA_DEMO_TRIPS:-1}" != 0 ] && [ -s "$run_build/testbin/showtrips.exe" ]; then
    "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$run_build/testbin/showtrips.exe" &
    shot_after=$(( shot_after > 25 ? shot_after : 25 ))
  fi
  sleep "$shot_after"
  import -window root "$build/screenshot.png" && echo "screenshot: $build/screenshot.png"
  # TOLVA_DEMO_REPORT=0: no report; else, after that picture, the report operator builds the
  # one-device report of the first vehicle for the offered period, and its window is pictured too.
  if [ "${TOLVA_DEMO:-1}" != 0 ] && [ "${TOLVA_DEMO_REPORT:-1}" != 0 ] && [ -s "$run_build/testbin/openreport.exe" ]; then
    report_done=$build/openreport.done
    rm -f "$report_done"
    "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$run_build/testbin/openreport.exe" \
      "$(winpath "$build")\\openreport.done" &
    for _ in $(seq 1 1500); do [ -s "$report_done" ] && break; sleep 0.1; done
    if [ -s "$report_done" ]; then
      sleep 2
      import -window root "$build/screenshot-report.png" && echo "screenshot: $build/screenshot-report.png"
    fi
  fi
  # TOLVA_DEMO_MAPTOOLS=0: no search in the map search bar; else, after the other pictures, the
  # demo's search operator types a house of the town into it and chooses it: the maps come to the
  # front, centred on the house, which is marked; pictured as build/screenshot-maptools.png.
  if [ "${TOLVA_DEMO:-1}" != 0 ] && [ "${TOLVA_DEMO_MAPTOOLS:-1}" != 0 ] && [ -s "$run_build/testbin/findplace.exe" ]; then
    if timeout 120 "${ru_env[@]}" "$wine_cmd" explorer /desktop=tolvaran,1280x1024 "$run_build/testbin/findplace.exe"; then
      sleep 2
      import -window root "$build/screenshot-maptools.png" && echo "screenshot: $build/screenshot-maptools.png"
    fi
  fi
  wineserver -k
fi
