#!/usr/bin/env python3
"""Writes the development settings into ZUV.ini (used by run.sh).

  devini.py INI office HOST PORT USER STORED_PASSWORD
  devini.py INI till HOST PORT USER STORED_PASSWORD MODE
  devini.py INI register PORT

A choice already in the file (made in a settings dialog) stays where the
comments say so; the database keys are always set.
"""
import configparser
import os
import sys


def main():
    path, step, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    cp = configparser.RawConfigParser()
    cp.optionxform = str
    cp.read(path, encoding="utf-8")

    def section(name):
        if not cp.has_section(name):
            cp.add_section(name)
        return cp[name]

    if step == "office":
        host, port, user, pwd = args
        m = section("MYSQL")
        m["IP"] = host; m["PORT"] = port; m["LOGIN"] = user
        m["NAMEBASE"] = "zuv"; m["DRIVER"] = "QMYSQL"; m["PASSWORD"] = pwd
        # The translation built into the application folder, unless one is chosen.
        qm = os.path.join(os.path.dirname(os.path.abspath(path)), "zuv_uk.qm")
        for group in ("INTERFACE", "F_INTERFACE"):
            if not section(group).get("PATH_LANGUAGE"):
                cp[group]["PATH_LANGUAGE"] = qm
    elif step == "till":
        host, port, user, pwd, mode = args
        for group in ("F_KASSA", "F_MYSQL_LOCAL", "F_MYSQL_GLOBAL", "F_INTERFACE", "F_WEIGHT"):
            section(group)
        k = cp["F_KASSA"]
        if not k.get("IDKASS") or k.get("IDKASS") == "0":
            k["IDKASS"] = "1"
        # The development till takes bonus points too (a choice made in its
        # settings dialog stays).
        if not k.get("ENABLE_PAYMENT_BONUS"):
            k["ENABLE_PAYMENT_BONUS"] = "true"
        # No scale is attached: the till asks for the weight. Written out, so
        # that a save of the settings dialog keeps it off (a scale chosen
        # there stays).
        if not cp["F_WEIGHT"].get("IS_USED"):
            cp["F_WEIGHT"]["IS_USED"] = "false"
        # With both programs the till keeps a window, so the back office stays
        # reachable (a choice made in the till's settings stays).
        if mode == "both" and not cp["F_INTERFACE"].get("FULL_SCREEN_MODE"):
            cp["F_INTERFACE"]["FULL_SCREEN_MODE"] = "false"
        l = cp["F_MYSQL_LOCAL"]
        l["IP"] = host; l["PORT"] = port; l["LOGIN"] = user; l["PASSWORD"] = pwd
        l["NAMEBASE"] = "zuvf"; l["DRIVER"] = "QMYSQL"
        g = cp["F_MYSQL_GLOBAL"]
        g["PRIORYTY_IP"] = host; g["PRIORYTY_PORT"] = port; g["TIMEOUT_PRIORYTY"] = "1000"
        g["REZERV_IP"] = ""; g["LOGIN"] = user; g["PASSWORD"] = pwd
        g["NAMEBASE"] = "zuv"; g["DRIVER"] = "QMYSQL"
    elif step == "register":
        port, = args
        p = section("F_PRINTER")
        if p.get("NAME_DRIVER", "lanfiscal") == "lanfiscal":
            p["NAME_DRIVER"] = "lanfiscal"; p["IP"] = "127.0.0.1"; p["IP_PORT"] = port
    else:
        sys.exit("devini.py: unknown step " + step)
    with open(path, "w", encoding="utf-8") as f:
        cp.write(f, space_around_delimiters=False)


if __name__ == "__main__":
    main()
