<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="uk_UA" sourcelanguage="uk_UA">
<!-- The programs' own texts are Ukrainian; this file is the translation
     installed by default and carries overrides only. -->
<context>
    <name>ZUVb</name>
    <message>
        <source>ZUVb</source>
        <translation>ZUVb</translation>
    </message>
</context>
</TS>
