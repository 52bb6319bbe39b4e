#!/usr/bin/env bash
# Private CUPS server for the print tests: its own configuration, spool, logs
# and a local socket inside DIR; nothing outside DIR is touched.
#   scripts/test.d/cups.sh start DIR   start it; prints "export CUPS_SERVER=..." lines
#   scripts/test.d/cups.sh stop DIR    stop it
# A PDF queue "ZUV_PDF" writes each job (the PDF the program sends) to
# DIR/out/ZUV_PDF.pdf; tests may add queues of their own with lpadmin.
set -euo pipefail

cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sock="$dir/cups.sock"; pidf="$dir/cupsd.pid"

. "$(dirname "${BASH_SOURCE[0]}")/../pidfile.sh"

print_env() {
  echo "export CUPS_SERVER=$sock"
  echo "export ZUV_TEST_PRINTER=ZUV_PDF"
  echo "export ZUV_TEST_PRINTER_OUT=$dir/out/ZUV_PDF.pdf"
  echo "export ZUV_TEST_PPD=$dir/pdf.ppd"
}

case "$cmd" in
start)
  command -v cupsd > /dev/null || { echo "cupsd not installed (cups-daemon)" >&2; exit 1; }
  if running; then print_env; exit 0; fi
  mkdir -p "$dir/etc/ppd" "$dir/etc/ssl" "$dir/spool/tmp" "$dir/cache" "$dir/state/certs" "$dir/log" "$dir/out"
  chmod 0755 "$dir" "$dir/out"
  # Jobs run as "lp" when the server runs as root; it must reach the spool
  # through the test folder (traverse only, no listing).
  if [ "$(id -u)" = 0 ]; then chmod o+x "$(dirname "$dir")"; fi
  # Jobs never run as root, and the job group must differ from the
  # administrators' group.
  if [ "$(id -u)" = 0 ]; then
    user=lp; group=lp; sysgroup=root
  else
    user=$(id -un); group=$(id -gn); sysgroup=root
  fi
  cat > "$dir/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/etc/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice Yes
User $user
Group $group
SystemGroup $sysgroup
CONF
  cat > "$dir/cupsd.conf" <<CONF
Listen $sock
LogLevel warn
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
MaxJobs 0
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  setsid cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" > "$dir/log/cupsd.out" 2>&1 < /dev/null &
  echo $! > "$pidf"
  ok=
  for _ in $(seq 1 100); do
    if [ -S "$sock" ] && CUPS_SERVER=$sock lpstat -r > /dev/null 2>&1; then ok=1; break; fi
    running || break
    sleep 0.1
  done
  if [ -z "$ok" ]; then
    echo "CUPS did not start; see $dir/log" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null | tail -20 >&2
    exit 1
  fi
  # The PDF a program sends passes pdftopdf unchanged in content and lands in
  # the file.
  cat > "$dir/pdf.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "ZUVPDF.PPD"
*Manufacturer: "ZUV"
*Product: "(ZUV test PDF)"
*ModelName: "ZUV test PDF"
*ShortNickName: "ZUV test PDF"
*NickName: "ZUV test PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter: "application/vnd.cups-pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: A4
*PageRegion A4/A4: ""
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*VariablePaperSize: True
*MaxMediaWidth: "1000"
*MaxMediaHeight: "10000"
*HWMargins: 0 0 0 0
*ParamCustomPageSize Width: 1 points 1 1000
*ParamCustomPageSize Height: 2 points 1 10000
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*CustomPageSize True: ""
PPD
  CUPS_SERVER=$sock lpadmin -p ZUV_PDF -E -v "file://$dir/out/ZUV_PDF.pdf" -P "$dir/pdf.ppd" > "$dir/log/lpadmin.out" 2>&1 \
    || { cat "$dir/log/lpadmin.out" >&2; exit 1; }
  print_env
  ;;
stop)
  stop_pidfile 5
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
