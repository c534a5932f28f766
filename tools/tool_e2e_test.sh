#!/usr/bin/env bash
# End-to-end test of the geomesh tool, run as a user would: build maps, inspect, verify, query,
# render, and damage a copy on purpose.  Usage: tool_e2e_test.sh GEOMESH TESTDATA_DIR
set -uo pipefail
tool=$1
data=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
passes=0

check() {  # check NAME COMMAND...: the command must succeed
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); else echo "FAIL: $name"; failures=$((failures + 1)); fi
}
# Runs the tool, keeping its output and exit code; a crash (signal) is always a failure.
run() {
  out=$("$tool" "$@" 2>&1)
  rc=$?
  if ((rc >= 128)); then echo "CRASH ($rc): geomesh $*"; failures=$((failures + 1)); fi
}
has() { grep -qE -- "$1" <<<"$out"; }
code() { ((rc == $1)); }

map=$dir/sample.surface
run demo --out "$dir" --squares 2 --seed 3
check "demo succeeds and names map.png" code 0 && check "demo output" has "wrote $dir/map.png"
check "map.png written" test -s "$dir/map.png"
check "demo reports ground types" has "ground (Sea|Field|Land|Town|Lake|Beach)"
check "demo drives a vehicle over the runway" has "height +[-0-9.]+ m  [A-Za-z]+ +runway"
check "demo drives a vehicle along the road" has "height +[-0-9.]+ m  [A-Za-z]+ +road"
check "demo finds the nearest water and land" has "from lake +water +0 m away"
check "demo builds a route over the roads" has "route from the town to the hill top: [0-9]+ m"
run route "$dir/roads.rn2" 0 0 20000 20000
check "route over the demo's road" code 0
check "route output" has "route [0-9.]+ m over 1 road, 0 turns"
run route "$dir/roads.rn2" 0 0 20000 20000 --json
check "route --json" has '"found": true, "length": [0-9.]+, "roads": 1, "turns": 0'
run route "$dir/sample.surface" 0 0 1 1
check "route of a file that is not a road file fails" code 1
run route "$dir/roads.rn2" 0 0 1
check "route with too few numbers is a usage error" code 2

run verify "$map";            check "verify ok" has "^OK$"
run info "$map";              check "info recognises the surface" has "surface file, version 1"
check "info lists levels" has "^levels +3"
run info --json "$map";       check "info json" has '"format": "surface"'
run height "$map" 5000 5000;  check "height answers" has "^height -?[0-9.]+ m +ground"
run height --json "$map" 5000 5000; check "height json" has '"ground": true'
run height "$map" -500000 0;  check "no ground far away" has "no ground"
run los "$map" 1000 5000 1000 19000 5000 19000; check "los high above is clear" has "^clear$"
run los "$map" 10000 2000 10000 10000 -2000 10010; check "los into the ground" has "^blocked: meets the ground"
run profile "$map" 1000 1000 19000 19000; check "profile" has "^[0-9]+ points"
# Round coordinates, where the map's vertices lie (every 78.125 m): the diagonal passes through
# 230 of them and crosses 230 diagonals between; a grid line and a square side are followed from
# vertex to vertex; a line of sight down through the corner of four squares meets the ground.
check "profile through vertices" has "^460 points"
run profile "$map" 5000 1000 5000 9000; check "profile along a grid line" has "^103 points"
run profile "$map" 10000 1000 10000 19000; check "profile along a square side (less the corner it crosses)" has "^230 points"
run los "$map" 8000 400 8000 16000 -500 16000; check "los through the corner of four squares" has "^blocked: meets the ground"
run los "$map" 5000 300 1000 5000 -300 9000; check "los along a grid line" has "^blocked: meets the ground at \(5000.00, "
# The default demo map (4 x 4 squares, seed 1): a line of sight down through the corner of four
# squares at (20000, 20000) meets the ground beyond it (the walk once bounced at the corner and
# answered clear).
run demo --out "$dir/demo4"; check "default demo succeeds" code 0
run los "$dir/demo4/sample.surface" 18000 400 18000 26000 -500 26000
check "los through the corner of four squares of the default demo" \
  has "^blocked: meets the ground at \(20735\.(7[5-9]|8[0-4]), 92\.2[0-9], 20735\.(7[5-9]|8[0-4])\)"
run render "$map" "$dir/r.png" --size 64; check "render" has "^wrote .*64 x 64 pixels"
check "render file" test -s "$dir/r.png"

# Heightmaps of both depths.
for depth in 16 8; do
  run build --heightmap "$data/ridge$depth.png" --cell 250 --sea-level 100 "$dir/ridge$depth.surface"
  check "build from a $depth-bit heightmap" has "^wrote "
  run verify "$dir/ridge$depth.surface"; check "heightmap map verifies" has "^OK$"
done
run height "$dir/ridge16.surface" 500 5000; check "heightmap sea in the west" has "ground Sea"
run build --heightmap "$dir/r.png" "$dir/x.surface"; check "a colour picture is refused" has "not a greyscale PNG"
check "refused build writes nothing" test ! -e "$dir/x.surface"

# Elevation data through GDAL: an ASCII grid of 250 m cells with a small no-data hole.
run build --dem "$data/hills.asc" --origin 0,0 --sea-level 20 "$dir/hills.surface"
check "build from an ASCII grid" has "^wrote $dir/hills.surface"
check "the build counts no-data cells" has "^cells +2400, of which 9 no-data"
check "the hole is filled and said so" has "filled them from their neighbours"
run verify "$dir/hills.surface"; check "a raster map verifies" has "^OK$"
run info "$dir/hills.surface"; check "info names the source" has "^source +raster: .*hills.asc \(AAIGrid\): 60 x 40 cells"
check "info names the projection" has "^ +projection: no coordinate system given"
check "info names the transform" has "^ +transform: none"
run info --json "$dir/hills.surface"; check "info json has the source" has '"source": \{"raster": '
run height "$dir/hills.surface" 7500 5000; check "raster map height" has "^height -?[0-9.]+ m"
cp "$dir/ridge8.surface" "$dir/hills.surface"
run info "$dir/hills.surface"; check "a note of another build is not shown as the file's" has "^source +unknown: "
run build --dem "$data/hills.asc" --max-height 5 "$dir/y.surface"; check "--max-height is for heightmaps" code 2
run build --dem "$data/ridge8.png" --heightmap "$data/ridge8.png" "$dir/y.surface"; check "one source only" code 2
run build --dem "$dir/none.asc" "$dir/y.surface"; check "a missing raster" has "not a raster that can be read"
check "a refused raster build writes nothing" test ! -e "$dir/y.surface"

# Damaged copies: verify names the fault and its offset, and no command crashes.
head -c 5000 "$map" >"$dir/cut.surface"
run verify "$dir/cut.surface"; check "truncated file fails verify" code 1
check "truncated: offset named" has "^FAULT at offset [0-9]+"
cp "$map" "$dir/bad.surface"
printf '\360\377\377\177' | dd of="$dir/bad.surface" bs=1 seek=32 conv=notrunc 2>/dev/null
run verify "$dir/bad.surface"; check "changed level offset is found at its field" has "^FAULT at offset 28: level tables"
for cmd in "info" "height" "los" "profile" "render"; do
  case $cmd in
    info) run info "$dir/bad.surface" ;;
    height) run height "$dir/bad.surface" 5000 5000 ;;
    los) run los "$dir/bad.surface" 0 100 0 100 100 100 ;;
    profile) run profile "$dir/bad.surface" 0 0 100 100 ;;
    render) run render "$dir/bad.surface" "$dir/bad.png" ;;
  esac
  check "$cmd on a damaged file fails cleanly" code 1
done
run height "$dir/none.surface" 0 0; check "missing file" has "cannot open"

# Scene files carry no version: recognised by their extension, checked by their structure.
scene=$data/sample.scn
run verify "$scene";          check "scene verifies" has "^OK$"
run info "$scene";            check "info recognises a scene" has "scene file, 532 bytes"
check "scene types counted" has "^  tree +4$"
run info --json "$scene";     check "scene json" has '"format": "scene"'
head -c 100 "$scene" >"$dir/cut.scn"
run verify "$dir/cut.scn";    check "cut scene fails verify" code 1
check "cut scene: field named" has "^FAULT at offset 12: square 1"
run info "$dir/cut.scn";      check "info on a cut scene fails cleanly" code 1
cp "$scene" "$dir/scene.bin"
run verify "$dir/scene.bin";  check "a scene needs its extension" has "not a terrain file"
# Texture files packed from a folder of images, read back, and damaged.
run textures pack "$data/textures" "$dir/land.tex"; check "pack a land textures file" has "^wrote .*: 3 textures"
run verify "$dir/land.tex";      check "land textures verify" has "^OK$"
run info "$dir/land.tex";        check "land textures info" has "land textures file, version 12"
check "a TGA becomes DXT5 with its chain" has "rock.tga +8 x 4 DXT5 +4"
check "a DDS keeps DXT1" has "water.dds +8 x 8 DXT1"
run info --json "$dir/land.tex"; check "land textures json" has '"format": "land textures"'
run textures pack "$data/textures" "$dir/pack.cdds" --cdds; check "pack a cdds container" has "^wrote "
run verify "$dir/pack.cdds";     check "cdds verify" has "^OK$"
run info "$dir/pack.cdds";       check "cdds info" has "cdds texture container, version 0"
run textures pack "$dir" "$dir/none.tex"; check "a folder without images" code 1
check "a refused pack writes nothing" test ! -e "$dir/none.tex"
cp "$dir/land.tex" "$dir/bad.tex"
printf '\377\377\000\000' | dd of="$dir/bad.tex" bs=1 seek=4 conv=notrunc 2>/dev/null
run verify "$dir/bad.tex";       check "bent entry count is found" has "^FAULT at offset 4: "
run info "$dir/bad.tex";         check "info on a damaged textures file fails cleanly" code 1
head -c 100 "$dir/pack.cdds" >"$dir/cut.cdds"
run verify "$dir/cut.cdds";      check "cut cdds fails verify" code 1

# Superficial files of both generations (made by the builders: see superficial/seeds_test.cpp).
run info "$data/objects.sup"; check "info: first-generation superficial" has "superficial file \(first generation\), version 2"
check "info: objects by level" has "level 1: 1 squares"
run verify "$data/objects.sup"; check "first generation verifies" has "^OK$"
run info --json "$data/objects.sup"; check "info json: first generation" has '"format": "superficial"'
run info "$data/roads.sup2"; check "info: second-generation superficial" has "second generation, sup2"
check "info: semantics" has "^  ROAD " && check "info: point grids" has "^point grids yes"
run info --json "$data/roads.sup2"; check "info json: second generation" has '"point_grids": true'
run verify --json "$data/roads.sup2"; check "verify json names the kind" has '"kind": "superficial2"'
head -c 2000 "$data/roads.sup2" >"$dir/cut.sup2"
run verify "$dir/cut.sup2"; check "cut sup2 fails verify" code 1 && check "cut sup2: offset named" has "^FAULT at offset [0-9]+"
cp "$data/roads.sup2" "$dir/bad.sup2"
printf '\377\377\377\000' | dd of="$dir/bad.sup2" bs=1 seek=16 conv=notrunc 2>/dev/null
run verify "$dir/bad.sup2"; check "semantic count found at its field" has "^FAULT at offset 16: semantic records"
run info "$dir/bad.sup2"; check "info on a damaged sup2 fails cleanly" code 1
cp "$data/objects.sup" "$dir/bad.sup"
printf '\007\000\000\000' | dd of="$dir/bad.sup" bs=1 seek=20 conv=notrunc 2>/dev/null
run verify "$dir/bad.sup"; check "index count found at its field" has "^FAULT at offset 20: index of 7 entries for 3 objects"

# Onlay files of both generations (made by the test writer and the complex writer: see
# onlay/seeds_test.cpp).
run info "$data/sample.olo";  check "info: onlay file" has "onlay file, version 2, 1508 bytes"
check "onlay semantics listed" has "^semantics 4: Beach Field Road Swamp$"
run verify "$data/sample.olo"; check "onlay file verifies" has "^OK$"
run info --json "$data/sample.colo"; check "info json: complex onlay" has '"format": "complex onlay"'
check "complex onlay keys listed" has '"kind": "standart", "semantic": "ROAD", "texture": "asphalt"'
run verify "$data/sample.colo"; check "complex onlay verifies" has "^OK$"
cp "$data/sample.olo" "$dir/bad.olo"
printf '\000\000\000\020' | dd of="$dir/bad.olo" bs=1 seek=12 conv=notrunc 2>/dev/null
run verify "$dir/bad.olo";    check "a damaged onlay file is named as one" has "^FAULT at offset 12: square 0 at offset 268435456 lies outside"
run info "$dir/bad.olo";      check "info on a damaged onlay file fails cleanly" code 1
cp "$data/sample.colo" "$dir/bad.colo"
printf '\377\377\377\377' | dd of="$dir/bad.colo" bs=1 seek=4 conv=notrunc 2>/dev/null
run info "$dir/bad.colo";     check "info on a damaged complex onlay file fails cleanly" code 1

# A compound file (a serializer's store) made by our store.
store=$data/store.cf
run verify "$store";          check "compound verify ok" has "^OK$"
run info "$store";            check "info recognises a compound file" has "compound file, version 3, 12288 bytes"
check "info lists the streams" has "^ +9000  StorageSerializer v.3$"
run info --json "$store";     check "compound info json" has '"path": "Enter", "type": "stream", "size": 300'
cp "$store" "$dir/loop.cf"
printf '\005\000\000\000' | dd of="$dir/loop.cf" bs=1 seek=536 conv=notrunc 2>/dev/null
run verify "$dir/loop.cf";    check "a FAT loop is found" has "^FAULT at offset 536: .*sector 5 is used twice"
run info "$dir/loop.cf";      check "info on a damaged compound file fails cleanly" code 1
head -c 4000 "$store" >"$dir/cut.cf"
run verify "$dir/cut.cf";     check "a cut compound file fails verify" has "^FAULT at offset [0-9]+: .*the file has 6"

# Road networks: source files by their version word, built files by their magic.
rn=$data/sample.rn
run verify "$rn";             check "road source verifies" has "^OK$"
run info "$rn";               check "info recognises a road source" has "road network source, version 6, 1868 bytes"
check "road source roads" has "^roads +4 of 5 slots, 7 segments \(1 arcs\)"
run info --json "$rn";        check "road source json" has '"format": "road network source"'
head -c 1000 "$rn" >"$dir/cut.rn"
run verify "$dir/cut.rn";     check "cut road source fails verify" code 1
check "cut road source: record named" has "^FAULT at offset [0-9]+: Road: road 1"
run info "$dir/cut.rn";       check "info on a cut road source fails cleanly" code 1
rn2=$data/sample.rn2
run verify "$rn2";            check "road file verifies" has "^OK$"
run info "$rn2";              check "info recognises a road file" has "road network, version 1, 2286 bytes"
check "road file squares" has "^squares +\(10, 16\)\.\.\(12, 18\) exclusive, 4 of 4 slots"
run info --json "$rn2";       check "road file json" has '"format": "road network"'
cp "$rn2" "$dir/bad.rn2"
printf '\377\377\377\177' | dd of="$dir/bad.rn2" bs=1 seek=24 conv=notrunc 2>/dev/null
run verify "$dir/bad.rn2";    check "changed road count is found at its field" has "^FAULT at offset 24: roads: 2147483647 elements"
run info "$dir/bad.rn2";      check "info on a damaged road file fails cleanly" code 1

crt=$data/templates.crt
run verify "$crt";            check "junction templates verify" has "^OK$"
run info "$crt";              check "info recognises junction templates" has "junction templates, version 0, 6980 bytes"
check "templates listed" has "^  plus +id 7, 4 exits, 3 roads, no model; exits at 0.0 90.0 180.0 270.0 degrees"
check "template with a model" has "^  second +id 0, 4 exits, 3 roads, a model"
run info --json "$crt";       check "junction templates json" has '"format": "junction templates"'
cp "$crt" "$dir/bad.crt"
printf '\377\377\377\177' | dd of="$dir/bad.crt" bs=1 seek=8 conv=notrunc 2>/dev/null
run verify "$dir/bad.crt";    check "changed template count is found at its field" has "^FAULT at offset 8: templates: 2147483647 entries"
run info "$dir/bad.crt";      check "info on damaged templates fails cleanly" code 1

old=$data/oldmap
run verify "$old/area.dat";   check "land area file verifies" has "^OK$"
run info "$old/area.dat";     check "info recognises a land area file" has "land area file, version 4, 4992 bytes"
check "land area folder" has "^folder +1 square files, 3 square records, 1 region records"
run info --json "$old/area.dat"; check "land area json" has '"format": "land area"'
run verify "$old/a.ls";       check "land squares file verifies" has "^OK$"
run info "$old/a.ls";         check "info lists square records" has "^  square \(11, 17\) level 0: 32 triangles, 42 vertices, 2 parts, linked"
check "info lists region records" has "^  region \(5, 8\) level 3: 8 triangles"
run convert "$old" "$dir/old.surface"; check "convert an old folder" has "^wrote $dir/old.surface: squares x 10..11, z 16..17"
run verify "$dir/old.surface"; check "converted surface verifies" has "^OK$"
run height "$dir/old.surface" 500 10500; check "converted surface: template height" has "^height 10.00 m"
cp -r "$old" "$dir/badold"
printf '\377\377\377\177' | dd of="$dir/badold/a.ls" bs=1 seek=4 conv=notrunc 2>/dev/null
run verify "$dir/badold/a.ls"; check "damaged section is found" has "^FAULT at offset 4: section offsets outside the file"
run convert "$dir/badold" "$dir/bad.surface"; check "convert warns of the left-out file" has "not opened: cause"
run convert "$dir" "$dir/none.surface"; check "convert of a folder without an area file fails" code 1

echo "$passes passed, $failures failed"
((failures == 0))
