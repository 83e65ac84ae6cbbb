rule Known_Fixture_Rule
{
    meta:
        purpose = "a fixed file whose SHA-256 the build computes with sha256sum"
    strings:
        $a = "QVR fixture text"
    condition:
        $a
}
