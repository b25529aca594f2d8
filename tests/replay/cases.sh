# The replay cases, one row each of the table below: the case's name, a colon, and what it sets
# that differs from the defaults of replay.sh (reset_case of common.sh), as shell assignments; a
# row goes on over the indented lines under it. CMake registers each row as the tests
# replay.<name> (the SVF file) and replay.xsvf.<name> (the XSVF file of the same options), and
# their plays. A case sets:
#   DEVICE          device record for both tools (default ZELdev20)
#   DEVICE_RECORD   a line added to the copy of devices.cfg, for a device of the case's own
#   FLASH_IMAGE     (size seed [offset [from to]]): random flash image for vudezo's -if, 0xFF
#                   from..to (make_image of common.sh)
#   EEPROM_IMAGE    (size seed [offset [from to]]): random EEPROM image for vudezo's -ie
#   FLASH_PRELOAD   (size seed [offset]): random bytes zelsim's flash holds at the start
#   EEPROM_PRELOAD  the same for the EEPROM
#   TOOL            vudezo options (the device, -t2, the chain, files and -ov or -ox are added)
#   SIM             zelsim options (default: timed at 1000 kHz)
#   AHEAD, AFTER    IR lengths of the bypass devices ahead of and after the target, from the
#                   TDI side; they go to vudezo (-ctd/-cti, -chd/-chi), zelsim and OpenOCD
#   EDIT            a function that changes the written SVF file before it is replayed
#   XSVF_EDIT       the same for the XSVF file (it may list the file with "$xsvf_list")
#   XSVF_SKIP       why the case has no XSVF form (the test is then skipped with that text)
#   EXPECT          clean (default), tdo (OpenOCD finds a mismatch in section TDO_SECTION),
#                   busy (zelsim reports commands while busy, and nothing else),
#                   unfinished (a replay that ends in programming mode: zelsim fails it), or
#                   player-killed (OpenOCD is killed at a pause of the file: zelsim fails the
#                   session that had no quit, and the programming mode not left)
#   FLASH_EXPECT    image, preload or erased (default: the image, else the preload, else erased)
#   FUSES_EXPECTED  the fuse dump (default: every byte 0xff)
#   LINEAR          set: the flash image must use extended linear address records
#   OPENOCD_EXPECT, OPENOCD_TDO_SECTION
#                   EXPECT and TDO_SECTION for the file written for OpenOCD (-jopenocd), whose
#                   timed waits are each followed by a compare of the ready flag
#   CHECK           a function run after the memories are compared, which fails the case
# Images stay small where the case allows, so that the whole set replays in seconds. Cases that
# erase start from other contents, so that a missing erase cannot pass unseen.

readonly ALL_FUSES=$'low 0xe1\nhigh 0x19\nextended 0xfd\nlock 0xfc'
readonly EVERYTHING=(-e -s -pf -vf -mp -pe -ve -f0xFD19E1 -F -l0x3C -L)

# ---- what the rows name: checks of the report, edits of the written files, device records
report_says() {
  grep -q "^$1" report.txt || fail "the report does not say \"$1\": $(grep "^${1%%:*}" report.txt)"
}
# ZELdev20's 128-byte pages: bytes 512 to 2559 (2511 for bytewise), 0xFF from 1100 to 1699, so
# pages 0 to 3 and 9 to 12 are left out.
twelve_flash_pages() { report_says "flash pages written: 12"; }

eeprom_bytes_not_ff() {
  report_says "EEPROM bytes written: $(perl -0777 -ne 'print tr/\xff//c' eeprom.bin)"
}

# Bytes 8 to 263 in pages of 4, 0xFF from 108 to 187: 20 of the 64 pages are left out.
forty_four_eeprom_pages() { report_says "EEPROM pages written: 44 "; }

# ZELdev20 as zelsim plays it, twice as slow as the record the tool reads.
readonly SLOW_ZELDEV20=0x14,0x01,16384,512,2,1,0x5E9403,4,128,10,40,18,ZELdev20Slow

cut_after_chip_erase() {
  # The erase's wait is the first RUNTEST of the file.
  sed -i '/^RUNTEST/q' "$1"
}
# The byte offset of the command after the first one named $2 in XSVF file $1. The listing is
# read to its end: a reader that leaves early would fail the pipe.
xsvf_offset_after() {
  "$xsvf_list" --offsets "$1" |
    awk -v name="$2" 'seen == 1 { print $1 } seen { seen++ } $2 == name && !seen { seen = 1 }'
}
xsvf_cut_after_chip_erase() {
  # The erase's wait is the first XWAIT; the cut file still ends as XSVF must, with XCOMPLETE.
  local at
  at=$(xsvf_offset_after "$1" XWAIT) && [ -n "$at" ] || return 1
  head -c "$at" "$1" >cut.xsvf && printf '\0' >>cut.xsvf && mv cut.xsvf "$1"
}

pause_after_first_read() {
  # A minute's pause after the first compare scan (of the signature, after the erase), which
  # makes the player send what it holds: it is killed in the pause.
  sed -i '0,/TDO(/{/TDO(/s/$/\nRUNTEST 60 SEC;/}' "$1"
}

keep_header_on_page_data() {
  sed -i '/^HIR 0;$/d; /^HDR 0;$/d' "$1"
}

corrupt_first_page() {
  # One bit of the last byte of the first page (written first on the line) flipped.
  perl -pi -e 'if (!$done && s/^(SDR 1024 TDI\()([0-9a-f])/$1 . sprintf("%x", hex($2) ^ 1)/e) { $done = 1 }' "$1"
  grep -q '^SDR 1024 TDI(' "$1"
}
xsvf_corrupt_first_page() {
  # The same bit: the first vector byte of the first scan of a page.
  local at
  at=$("$xsvf_list" --offsets "$1" | awk '!done && page && $2 == "XSDR" { print $1 + 1; done = 1 }
    $2 == "XSDRSIZE" { page = $3 == 1024 }')
  [ -n "$at" ] || return 1
  perl -e 'open(my $f, "+<:raw", $ARGV[0]) or die; seek($f, $ARGV[1], 0); read($f, my $b, 1);
    seek($f, $ARGV[1], 0); print $f chr(ord($b) ^ 0x10); close($f) or die' "$1" "$at"
}


# ZELpages1k: 1024-byte flash pages (512 words), 512-byte EEPROM pages.
readonly PAGES_1K=0x40,0x02,32768,2048,3,1,0x5E9504,512,1024,5,20,9,ZELpages1k

# ZELpages200: pages of 200 flash bytes (100 words) and 100 EEPROM bytes, so that some pages
# straddle a multiple of 256 though none is longer than 256.
readonly PAGES_200=0x40,0x02,32768,2048,3,1,0x5E9504,100,200,5,20,9,ZELpages200

# ---- the table
CASES=$(
  cat <<'TABLE'
# ---- the three flash modes, each with erase and signature check
flash_serial: FLASH_PRELOAD=(4096 101) FLASH_IMAGE=(2048 1) TOOL=(-e -s -pf -vf -ms -wc1000)
flash_pageload: FLASH_PRELOAD=(4096 102) FLASH_IMAGE=(4096 2) TOOL=(-e -s -pf -vf -mp -wc1000)
flash_bytewise: FLASH_PRELOAD=(4096 103) FLASH_IMAGE=(4096 3) TOOL=(-e -s -pf -vf -mn -wc1000)
# ---- EEPROM: ZELdev8 has no EEPROM pages, ZELdev20 pages of 4 bytes
eeprom_bytes: DEVICE=ZELdev8 EEPROM_PRELOAD=(96 104) EEPROM_IMAGE=(96 4) TOOL=(-e -pe -ve -wc1000)
eeprom_pages: EEPROM_PRELOAD=(512 105) EEPROM_IMAGE=(256 5) TOOL=(-e -pe -ve -wc1000)
# ---- fuses on a 2-byte and a 3-byte device, lock bits
fuses_two_bytes:
  TOOL=(-f0x19E1 -F -wc1000) SIM=(--fuses 0x0000) FUSES_EXPECTED=$'low 0xe1\nhigh 0x19\nlock 0xff'
fuses_three_bytes:
  DEVICE=ZELdev400 TOOL=(-f0xFD19E1 -F -wc1000) SIM=(--fuses 0x000000)
  FUSES_EXPECTED=$'low 0xe1\nhigh 0x19\nextended 0xfd\nlock 0xff'
# the erase must set the bits that programming cannot
lock_bits:
  TOOL=(-e -l0x3C -L -wc1000) SIM=(--lock 0x03) FUSES_EXPECTED=$'low 0xff\nhigh 0xff\nlock 0xfc'
# ---- the three forms of the waits, every operation at once
# OpenOCD sleeps where the target cannot see it: only an instant target fits.
waits_seconds:
  DEVICE=ZELdev400 FLASH_IMAGE=(1024 6) EEPROM_IMAGE=(32 7) TOOL=("${EVERYTHING[@]}" -ws)
  SIM=(--instant) FUSES_EXPECTED=$ALL_FUSES
waits_tck:
  DEVICE=ZELdev400 FLASH_IMAGE=(1024 6) EEPROM_IMAGE=(32 7) TOOL=("${EVERYTHING[@]}" -wc500)
  SIM=(--tck-khz 500) FUSES_EXPECTED=$ALL_FUSES
# A player compares the polling scan once; only an instant target is ready by then.
waits_polling:
  DEVICE=ZELdev400 FLASH_IMAGE=(1024 6) EEPROM_IMAGE=(32 7) TOOL=("${EVERYTHING[@]}" -wo)
  SIM=(--instant) FUSES_EXPECTED=$ALL_FUSES
# ---- chains
chain_after_serial: AFTER=(5) FLASH_IMAGE=(1024 8) TOOL=(-e -s -pf -vf -ms -wc1000)
chain_after_pageload: AFTER=(5) FLASH_IMAGE=(2048 9) TOOL=(-e -s -pf -vf -mp -wc1000)
chain_after_bytewise: AFTER=(5) FLASH_IMAGE=(1024 10) TOOL=(-e -s -pf -vf -mn -wc1000)
chain_two_ahead_serial: AHEAD=(3 8) FLASH_IMAGE=(1024 11) TOOL=(-e -s -pf -vf -ms -wc1000)
chain_around_serial:
  AHEAD=(3 8) AFTER=(5) FLASH_IMAGE=(1024 12) EEPROM_IMAGE=(16 13)
  TOOL=(-e -s -pf -vf -ms -pe -ve -f0x19E1 -F -l0x3C -L -wc1000)
  FUSES_EXPECTED=$'low 0xe1\nhigh 0x19\nlock 0xfc'
# ---- images that end inside a page (and at an odd address)
partial_page_pageload: FLASH_IMAGE=(1235 14) TOOL=(-e -s -pf -vf -mp -wc1000)
partial_page_serial: FLASH_IMAGE=(1235 15) TOOL=(-e -s -pf -vf -ms -wc1000)
partial_page_bytewise: FLASH_IMAGE=(1235 16) TOOL=(-e -s -pf -vf -mn -wc1000)
# ---- more than 64 KiB, with srec_cat's extended linear addresses
# Polling waits on an instant target: TCK waits would make OpenOCD stream millions of idle
# cycles ahead of the target, and OpenOCD 0.12's remote-bitbang driver fails ("errno==11")
# when the socket fills faster than a loaded machine drains it.
large_image_zeldev900:
  DEVICE=ZELdev900 FLASH_PRELOAD=(131072 117) FLASH_IMAGE=(73728 17) LINEAR=1
  TOOL=(-e -s -pf -vf -mp -wo) SIM=(--instant)
# ---- -k: pages (EEPROM bytes in byte mode) that are all 0xFF are not written, timed waits
# Undefined pages below the image and a run of 0xFF inside it, which ends and starts inside a
# page: those pages hold other bytes and must be written. Over other contents, so that the
# erase is what leaves the pages out 0xFF; the verification reads them all.
keep_erased_serial:
  FLASH_PRELOAD=(4096 140) FLASH_IMAGE=(2048 40 512 588 1188) TOOL=(-e -s -pf -vf -ms -k -wc1000)
  CHECK=twelve_flash_pages
keep_erased_pageload:
  FLASH_PRELOAD=(4096 141) FLASH_IMAGE=(2048 41 512 588 1188) TOOL=(-e -s -pf -vf -mp -k -wc1000)
  CHECK=twelve_flash_pages
keep_erased_bytewise:
  FLASH_PRELOAD=(4096 142) FLASH_IMAGE=(2000 42 512 588 1188) TOOL=(-e -s -pf -vf -mn -k -wc1000)
  CHECK=twelve_flash_pages
keep_erased_eeprom_bytes:
  DEVICE=ZELdev8 EEPROM_PRELOAD=(160 143) EEPROM_IMAGE=(96 43 16 20 60)
  TOOL=(-e -pe -ve -k -wc1000) CHECK=eeprom_bytes_not_ff
keep_erased_eeprom_pages:
  EEPROM_PRELOAD=(512 144) EEPROM_IMAGE=(256 44 8 100 180) TOOL=(-e -pe -ve -k -wc1000)
  CHECK=forty_four_eeprom_pages
# ---- files that must fail, each for its own reason
wrong_signature:
  TOOL=(-e -s -wc1000) SIM=(--signature 0x5E9499) EXPECT=tdo TDO_SECTION=Verify_Signature
no_erase_over_other_data:
  FLASH_PRELOAD=(4096 18) FLASH_IMAGE=(4096 19) TOOL=(-pf -vf -mp -wc1000) EXPECT=tdo
  TDO_SECTION=Verify_Flash_PAGELOAD
# The truth about OpenOCD as a polling player: SVF compares once, and its XSVF player repeats
# a failed compare at once, without the interval, so the erase is still running when the
# repeats run out (and zelsim reports each retry, shifted one bit further, as a scan of the
# wrong length). Players that wait the interval between attempts poll this file safely.
polling_on_a_timed_target: TOOL=(-e -s -wo) EXPECT=tdo TDO_SECTION=Chip_Erase
# For OpenOCD the compare after the erase's wait finds the target busy.
waits_cut_down:
  FLASH_IMAGE=(2048 20) TOOL=(-e -s -pf -vf -mp -wc1000 -wm-90) EXPECT=busy OPENOCD_EXPECT=tdo
  OPENOCD_TDO_SECTION=Chip_Erase
# The same file with the default factor: the counterpart of waits_cut_down.
waits_not_cut_down: FLASH_IMAGE=(2048 20) TOOL=(-e -s -pf -vf -mp -wc1000)
# A file for OpenOCD compares the ready flag after each timed wait: the first write (the
# erase) is still running there, and the file fails at that write, not at a later compare.
slower_than_its_record:
  DEVICE_RECORD=$SLOW_ZELDEV20 FLASH_IMAGE=(2048 32) TOOL=(-jopenocd -e -s -pf -vf -mp -wc1000)
  SIM=(--device ZELdev20Slow) EXPECT=tdo TDO_SECTION=Chip_Erase
cut_after_chip_erase:
  FLASH_PRELOAD=(4096 21) FLASH_IMAGE=(4096 22) TOOL=(-e -s -pf -vf -mp -ws) SIM=(--instant)
  EDIT=cut_after_chip_erase XSVF_EDIT=xsvf_cut_after_chip_erase EXPECT=unfinished
  FLASH_EXPECT=erased
player_killed_mid_file:
  FLASH_PRELOAD=(4096 24) FLASH_IMAGE=(4096 25) TOOL=(-e -s -pf -vf -mp -ws) SIM=(--instant)
  EDIT=pause_after_first_read
  XSVF_SKIP="the player is killed when its log shows the SVF statement of the pause"
  EXPECT=player-killed FLASH_EXPECT=erased
header_bits_in_page_data:
  AFTER=(5) FLASH_IMAGE=(1024 23) TOOL=(-e -s -pf -vf -mp -wc1000) EDIT=keep_header_on_page_data
  XSVF_SKIP="XSVF has no header statements: the writer folds the chain into each scan itself"
  EXPECT=tdo TDO_SECTION=Verify_Flash_PAGELOAD
corrupted_data_byte:
  FLASH_IMAGE=(1024 24) TOOL=(-e -s -pf -vf -mp -wc1000) EDIT=corrupt_first_page
  XSVF_EDIT=xsvf_corrupt_first_page EXPECT=tdo TDO_SECTION=Verify_Flash_PAGELOAD
# ---- pages past 256 words or bytes: the address high byte changes inside a page
large_pages_serial:
  DEVICE=ZELpages1k DEVICE_RECORD=$PAGES_1K FLASH_PRELOAD=(8192 124) FLASH_IMAGE=(4096 24)
  TOOL=(-e -s -pf -vf -ms -wc1000)
large_pages_pageload:
  DEVICE=ZELpages1k DEVICE_RECORD=$PAGES_1K FLASH_PRELOAD=(8192 125) FLASH_IMAGE=(4096 25)
  TOOL=(-e -s -pf -vf -mp -wc1000)
large_pages_bytewise:
  DEVICE=ZELpages1k DEVICE_RECORD=$PAGES_1K FLASH_PRELOAD=(8192 126) FLASH_IMAGE=(4096 26)
  TOOL=(-e -s -pf -vf -mn -wc1000)
# Ends inside the second half of a page, at an odd address.
large_pages_serial_partial:
  DEVICE=ZELpages1k DEVICE_RECORD=$PAGES_1K FLASH_IMAGE=(2771 27) TOOL=(-e -s -pf -vf -ms -wc1000)
large_pages_eeprom_pages:
  DEVICE=ZELpages1k DEVICE_RECORD=$PAGES_1K EEPROM_PRELOAD=(2048 128) EEPROM_IMAGE=(1300 28)
  TOOL=(-e -pe -ve -wc1000)
# The same EEPROM written byte by byte: a device whose EEPROM has no pages. A wait per byte
# in TCK cycles would stream millions of idle cycles (see large_image_zeldev900): polling on
# an instant target instead.
large_pages_eeprom_bytes:
  DEVICE=ZELpages1kNoEepromPages DEVICE_RECORD=${PAGES_1K/,512,1024,/,0,1024,}NoEepromPages
  EEPROM_PRELOAD=(2048 129) EEPROM_IMAGE=(1300 29) TOOL=(-e -pe -ve -wo) SIM=(--instant)
straddling_pages_serial:
  DEVICE=ZELpages200 DEVICE_RECORD=$PAGES_200 FLASH_PRELOAD=(4096 130) FLASH_IMAGE=(2048 30)
  TOOL=(-e -s -pf -vf -ms -wo) SIM=(--instant)
straddling_pages_eeprom:
  DEVICE=ZELpages200 DEVICE_RECORD=$PAGES_200 EEPROM_PRELOAD=(2048 131) EEPROM_IMAGE=(700 31)
  TOOL=(-e -pe -ve -wo) SIM=(--instant)
TABLE
)
readonly CASES

# case_names: every case, in the table's order.
case_names() {
  sed -n 's/^\([a-z0-9_]*\):.*/\1/p' <<<"$CASES"
}

# set_case NAME: the settings of case NAME, over the defaults that reset_case gave; false when
# the table has no such case.
set_case() {
  local settings
  settings=$(awk -v name="$1:" '
    /^[a-z0-9_]+:/ { row = $1 == name; if (row) { found = 1; sub(/^[^:]*:/, "") } }
    /^[^ ]/ && !/^[a-z0-9_]+:/ { row = 0 }
    row { print }
    END { exit !found }' <<<"$CASES") || return 1
  eval "$settings"
}
